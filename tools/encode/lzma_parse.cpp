// LZMA parsing on several threads: match finding over a suffix array and
// hash chains, and a search over prices for the cheapest symbols.
#include "tools/encode/lzma_parse.h"

#include <divsufsort.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/encode/lzma_model_walk.h"

using namespace lzma_model;

namespace {

const uint32_t MinMatch = LzmaMatchMinLen;
const uint32_t MaxMatch = LzmaMatchMaxLen;
const uint32_t NoPosition = UINT32_MAX;

// How many bytes back every place is tried, and the most the options
// may ask of the chains and the suffix array.
const uint32_t NearBytes = 64;
const uint32_t MostChainDepth = 64;
const uint32_t MostArrayCandidates = 32;
const uint32_t MostCandidates = NearBytes + MostChainDepth + 2 * MostArrayCandidates;
const int ChainHashBits = 22;
// Prices are refreshed from the model after this many symbols; a stretch
// of the search holds at most this many positions.
const uint32_t RefreshSymbols = 64;
const uint32_t StretchPositions = 4096;

// Prices are in sixteenths of a bit, and a bit's price is looked up by
// its probability in steps of sixteen (of BitModelTotal).
const uint32_t PriceFractionBits = 4;
const uint32_t OneBitPrice = 1u << PriceFractionBits;
const uint32_t PriceReduceBits = 4;
const uint32_t PriceSteps = BitModelTotal >> PriceReduceBits;

struct BitPrices {
  uint32_t of[PriceSteps];
  BitPrices() {
    const uint32_t halfStep = (1u << PriceReduceBits) / 2;
    for (uint32_t k = 0; k < PriceSteps; k++)
      of[k] = static_cast<uint32_t>(
          std::lround(-std::log2(((k << PriceReduceBits) + halfStep) / double(BitModelTotal)) * OneBitPrice));
  }
};
const BitPrices bitPrices;

// The price of coding bit against prob (the probability of a 0).
inline uint32_t BitPrice(uint32_t prob, uint32_t bit) {
  return bitPrices.of[(bit ? BitModelTotal - prob : prob) >> PriceReduceBits];
}

// A coder that adds up the price of the bits and leaves the
// probabilities as they are: the model's walks price a symbol with it.
struct PriceCoder {
  uint32_t price = 0;
  uint32_t Bit(uint32_t& prob, uint32_t bit) {
    price += BitPrice(prob, bit);
    return bit;
  }
  uint32_t Direct(uint32_t value, uint32_t bits) {
    price += bits * OneBitPrice;
    return value & ((1u << bits) - 1);
  }
};

// A coder that only adapts the probabilities, as encoding would.
struct FollowCoder {
  uint32_t Bit(uint32_t& prob, uint32_t bit) {
    if (bit)
      prob -= prob >> NumMoveBits;
    else
      prob += (BitModelTotal - prob) >> NumMoveBits;
    return bit;
  }
  uint32_t Direct(uint32_t value, uint32_t bits) { return value & ((1u << bits) - 1); }
};

// The prices of lengths and distances, taken from the model now and then.
class Prices {
 public:
  explicit Prices(uint32_t posStates) : states(posStates) {}

  void Refresh(Model& m) {
    for (uint32_t s = 0; s < states; s++)
      for (uint32_t n = MinMatch; n <= MaxMatch; n++) {
        match[s][n] = Price([&](PriceCoder& c) { Length(c, m.length, s, n); });
        rep[s][n] = Price([&](PriceCoder& c) { Length(c, m.repLength, s, n); });
      }
    for (uint32_t ls = 0; ls < LzmaNumLenToPosStates; ls++) {
      for (uint32_t slot = 0; slot < LzmaNumPosSlots; slot++) {
        uint32_t price = Price([&](PriceCoder& c) { Tree(c, m.posSlot[ls], LzmaNumPosSlotBits, slot); });
        // The direct bits; the align bits are priced apart.
        if (slot >= LzmaEndPosModelIndex) price += (LzmaSlotExtraBits(slot) - LzmaNumAlignBits) * OneBitPrice;
        slots[ls][slot] = price;
      }
      for (uint32_t d = 0; d < LzmaNumFullDistances; d++)
        near[ls][d] = Price([&](PriceCoder& c) { Distance0(c, m, MinMatch + ls, d); });
    }
    for (uint32_t a = 0; a < AlignSymbols; a++)
      align[a] = Price([&](PriceCoder& c) { ReverseTree(c, m.align, LzmaNumAlignBits, a); });
  }

  uint32_t MatchLength(uint32_t posState, uint32_t length) const { return match[posState][length]; }
  uint32_t RepLength(uint32_t posState, uint32_t length) const { return rep[posState][length]; }
  // distance0 is the distance minus one, as the stream holds it.
  uint32_t Distance(uint32_t distance0, uint32_t length) const {
    uint32_t ls = LzmaLenToPosState(length);
    if (distance0 < LzmaNumFullDistances) return near[ls][distance0];
    return slots[ls][LzmaSlotOf(distance0)] + align[distance0 & LzmaAlignMask];
  }

 private:
  template <class Walk>
  static uint32_t Price(const Walk& walk) {
    PriceCoder c;
    walk(c);
    return c.price;
  }

  static constexpr uint32_t AlignSymbols = 1u << LzmaNumAlignBits;
  uint32_t states;
  uint32_t match[MaxPosStates][MaxMatch + 1], rep[MaxPosStates][MaxMatch + 1];
  uint32_t slots[LzmaNumLenToPosStates][LzmaNumPosSlots];
  uint32_t near[LzmaNumLenToPosStates][LzmaNumFullDistances];
  uint32_t align[AlignSymbols];
};

// The prices of the four kinds of symbol at a place with the given state
// and position state: from the model's probabilities as they stand, and
// for lengths and distances from the last refresh of prices.

// A literal: the byte at pos, after a match coded against the byte rep0
// back.
uint32_t LiteralPrice(Model& m, const uint8_t* data, size_t pos, uint32_t state, uint32_t posState, uint32_t rep0) {
  PriceCoder c;
  LiteralByte(c, m, data, pos, data[pos], state, rep0);
  return BitPrice(m.isMatch[state][posState], 0) + c.price;
}

// A short rep: one byte from the last distance.
uint32_t ShortRepPrice(const Model& m, uint32_t state, uint32_t posState) {
  return BitPrice(m.isMatch[state][posState], 1) + BitPrice(m.isRep[state], 1) + BitPrice(m.isRepG0[state], 0) +
         BitPrice(m.isRep0Long[state][posState], 0);
}

// A rep match from recent distance rep (0 to 3) less its length: the walk
// through the rep choices.
uint32_t RepChoicePrice(const Model& m, int rep, uint32_t state, uint32_t posState) {
  uint32_t price = BitPrice(m.isMatch[state][posState], 1) + BitPrice(m.isRep[state], 1);
  if (rep == 0) return price + BitPrice(m.isRepG0[state], 0) + BitPrice(m.isRep0Long[state][posState], 1);
  price += BitPrice(m.isRepG0[state], 1);
  if (rep == 1) return price + BitPrice(m.isRepG1[state], 0);
  return price + BitPrice(m.isRepG1[state], 1) + BitPrice(m.isRepG2[state], rep - 2);
}

// A rep match of length bytes from recent distance rep.
uint32_t RepMatchPrice(const Model& m, const Prices& p, int rep, uint32_t state, uint32_t posState, uint32_t length) {
  return RepChoicePrice(m, rep, state, posState) + p.RepLength(posState, length);
}

// A match with its distance in full, less its length and distance.
uint32_t MatchChoicePrice(const Model& m, uint32_t state, uint32_t posState) {
  return BitPrice(m.isMatch[state][posState], 1) + BitPrice(m.isRep[state], 0);
}

// A match of length bytes from distance bytes back, the distance in full.
uint32_t MatchPrice(const Model& m, const Prices& p, uint32_t state, uint32_t posState, uint32_t length,
                    uint32_t distance) {
  return MatchChoicePrice(m, state, posState) + p.MatchLength(posState, length) + p.Distance(distance - 1, length);
}

// Runs body(0) to body(count - 1) side by side, body(0) on this thread.
// A thread that cannot be started leaves its body to this thread, after
// body(0); all are done when it returns.
void SideBySide(unsigned count, const std::function<void(unsigned)>& body) {
  std::vector<std::thread> pool;
  unsigned started = 1;
  try {
    for (; started < count; started++) pool.emplace_back(body, started);
  } catch (const std::system_error&) {
  }
  body(0);
  for (unsigned k = started; k < count; k++) body(k);
  for (std::thread& t : pool) t.join();
}

// A chosen symbol, kept small: parts wait in memory for their turn.
struct Chosen {
  uint32_t distance;  // 0: a literal
  uint16_t length;
  int8_t rep;  // LzmaFullDistance or the recent distance 0 to 3
};

// The read-only match finding structures over the whole buffer.
class Finder {
 public:
  Finder(const uint8_t* bytes, size_t count, const LzmaParseOptions& options, unsigned threads)
      : d(bytes),
        n(Checked(count)),
        reach(std::max<uint32_t>(1, options.reach)),
        chainDepth(std::min(options.chainDepth, MostChainDepth)),
        arrayCandidates(std::min(options.arrayCandidates, MostArrayCandidates)),
        arraySteps(options.arraySteps),
        sa(count),
        lcp(count + 1),
        chain(count, 0) {
    if (divsufsort(d, sa.data(), static_cast<saidx_t>(n)) != 0) throw std::runtime_error("suffix sorting failed");
    unsigned pieces = std::max(1u, threads);
    std::vector<uint32_t> head(size_t(1) << ChainHashBits, NoPosition);
    // The common prefix lengths of neighbours, compared directly up to
    // the cap, in pieces of the array side by side, while this thread
    // links the chains.
    SideBySide(pieces + 1, [&](unsigned k) {
      if (k == 0) {
        for (size_t i = 0; i + 4 <= n; i++) {
          uint32_t h = Hash4(d + i);
          if (head[h] != NoPosition && i - head[h] <= UINT16_MAX) chain[i] = static_cast<uint16_t>(i - head[h]);
          head[h] = static_cast<uint32_t>(i);
        }
        return;
      }
      for (size_t r = std::max<size_t>(1, n * (k - 1) / pieces), end = n * k / pieces; r < end; r++) {
        size_t a = sa[r - 1], b = sa[r];
        lcp[r] = static_cast<uint8_t>(CommonLength(d + a, d + b, static_cast<uint32_t>(std::min<size_t>(PrefixCap, n - std::max(a, b)))));
      }
    });
  }

  // The ranks (places in the suffix array) of the bytes at [begin, end),
  // for Find: a parser keeps them for its part alone.
  void Ranks(size_t begin, size_t end, std::vector<int32_t>& ranks) const {
    const size_t count = end - begin;
    ranks.assign(count, 0);
    for (size_t r = 0; r < n; r++) {
      size_t at = static_cast<size_t>(sa[r]) - begin;
      if (at < count) ranks[at] = static_cast<int32_t>(r);
    }
  }

  // The matches at i that end before end: for each length the nearest
  // distance found, as (length, distance) pairs with the length rising.
  // Returns their count.
  // rank is i's rank (Ranks).
  int Find(size_t i, size_t end, int32_t rank, uint32_t* lengths, uint32_t* distances) const {
    uint32_t maxLength = static_cast<uint32_t>(std::min<size_t>(MaxMatch, end - i));
    if (maxLength < MinMatch) return 0;
    struct Candidate {
      uint32_t length, distance;
    };
    Candidate c[MostCandidates];
    int count = 0;
    uint32_t best = 1;
    for (uint32_t back = 1; back <= NearBytes && back <= i && best < maxLength; back++) {
      const uint8_t* from = d + i - back;
      if (from[best] != d[i + best] || from[0] != d[i]) continue;
      uint32_t length = CommonLength(from, d + i, maxLength);
      if (length > best) c[count++] = {best = length, back};
    }
    uint32_t j = i + 4 <= n ? Earlier(static_cast<uint32_t>(i)) : NoPosition;
    for (uint32_t step = 0; step < chainDepth && j != NoPosition && i - j <= reach && best < maxLength;
         step++, j = Earlier(j)) {
      if (d[j + best] != d[i + best]) continue;
      uint32_t length = CommonLength(d + j, d + i, maxLength);
      if (length > best) c[count++] = {best = length, static_cast<uint32_t>(i - j)};
    }
    // The suffix array's neighbours of i share the longest prefixes with
    // it; those before it in the text, and nearer than the ones found so
    // far, may give longer matches than the chains found.
    int64_t r = rank;
    for (int side = -1; side <= 1; side += 2) {
      uint32_t shared = UINT32_MAX, nearest = UINT32_MAX;
      uint32_t got = 0;
      for (uint32_t step = 1; best < maxLength && got < arrayCandidates && step <= arraySteps; step++) {
        int64_t at = r + side * static_cast<int64_t>(step);
        if (at < 0 || at >= static_cast<int64_t>(n)) break;
        shared = std::min<uint32_t>(shared, lcp[side < 0 ? at + 1 : at]);
        size_t from = sa[at];
        // At the cap the prefix may be longer: it is measured directly,
        // as far as a match may go.
        if (shared >= PrefixCap) shared = CommonLength(d + from, d + i, maxLength);
        if (shared <= best || shared < 3) break;
        if (from < i && i - from <= reach && i - from < nearest) {
          nearest = static_cast<uint32_t>(i - from);
          c[count++] = {std::min(shared, maxLength), nearest};
          got++;
        }
      }
    }
    // Longest first, and for each the nearest; keep those nearer than all
    // longer ones.
    std::sort(c, c + count, [](const Candidate& a, const Candidate& b) {
      return a.length != b.length ? a.length > b.length : a.distance < b.distance;
    });
    int kept = 0;
    uint32_t nearest = UINT32_MAX;
    for (int k = 0; k < count; k++)
      if (c[k].distance < nearest) {
        nearest = c[k].distance;
        c[kept++] = c[k];
      }
    for (int k = 0; k < kept; k++) {
      lengths[k] = c[kept - 1 - k].length;
      distances[k] = c[kept - 1 - k].distance;
    }
    return kept;
  }

  const uint8_t* const d;
  const size_t n;

 private:
  static size_t Checked(size_t count) {
    if (count > LzmaParseMaxSize) throw std::runtime_error("the data is too large for the LZMA parser");
    return count;
  }
  static uint32_t Hash4(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return (v * 2654435761u) >> (32 - ChainHashBits);
  }
  // The place before i with the same hash of four bytes, if it is near.
  uint32_t Earlier(uint32_t i) const { return chain[i] ? i - chain[i] : NoPosition; }
  static uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t k = 0;
    if constexpr (std::endian::native == std::endian::little)
      for (; k + 8 <= limit; k += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        if (x != y) return k + static_cast<uint32_t>(std::countr_zero(x ^ y) >> 3);
      }
    while (k < limit && a[k] == b[k]) k++;
    return k;
  }

  const uint32_t reach, chainDepth, arrayCandidates, arraySteps;
  std::vector<saidx_t> sa;
  // lcp[r]: the bytes shared by the suffixes at ranks r - 1 and r, up to
  // PrefixCap; Find measures a prefix at the cap directly, so the search
  // finds what it would find with the whole length.
  static constexpr uint32_t PrefixCap = UINT8_MAX;
  std::vector<uint8_t> lcp;
  // chain[i]: how far back the place before i with the same hash of four
  // bytes lies, 0 when there is none within 64 KiB; the suffix array
  // finds what lies farther.
  std::vector<uint16_t> chain;
};

// One place in a stretch of the search: the cheapest way found to reach
// it, by one symbol from an earlier place or by a match, a literal and a
// rep 0 match in a row (then second is the rep match's length), and the
// state and recent distances once there.
struct Node {
  uint32_t price;
  uint32_t from;
  uint32_t length;
  uint32_t distance;  // 0: a literal
  int rep;            // LzmaFullDistance or 0 to 3
  uint32_t second;
  uint32_t state;
  uint32_t reps[4];
};

// Parses data[begin, end) after following its own choices over
// data[warm, begin) to warm the model, and appends the symbols to out.
class Parser {
 public:
  Parser(const Finder& finder, const LzmaParseOptions& options)
      : f(finder),
        d(finder.d),
        nice(std::clamp<uint32_t>(options.niceLength, MinMatch, MaxMatch)),
        model(options.lc, options.lp, options.pb),
        prices(1u << options.pb),
        nodes(StretchPositions + 2 * MaxMatch + 4) {}

  void Run(size_t warm, size_t begin, size_t end, std::vector<Chosen>& out) {
    f.Ranks(warm, end, ranks);
    rankBase = warm;
    prices.Refresh(model);
    std::vector<Chosen> ignored;
    if (warm < begin) Parse(warm, begin, ignored);
    Parse(begin, end, out);
  }

 private:
  void Parse(size_t pos, size_t end, std::vector<Chosen>& out) {
    std::vector<Chosen> stretch;
    while (pos < end) {
      Search(pos, end, stretch);
      for (const Chosen& c : stretch) {
        Follow(pos, c);
        out.push_back(c);
        pos += c.length;
      }
    }
  }

  void Follow(size_t pos, const Chosen& c) {
    FollowCoder coder;
    uint32_t byte;
    LzmaSymbol s = c.distance ? LzmaSymbol{c.distance, c.length, c.rep} : LzmaSymbol{0, 1};
    Step(coder, model, d, pos, s, &byte);
    if (++sinceRefresh >= RefreshSymbols) {
      prices.Refresh(model);
      sinceRefresh = 0;
    }
  }

  // The state and recent distances after the symbol that reached node.
  void Arrive(Node& node) {
    const Node& from = nodes[node.from];
    uint32_t s = from.state;
    uint32_t r[4] = {from.reps[0], from.reps[1], from.reps[2], from.reps[3]};
    if (node.distance == 0) {
      s = LzmaStateAfterLiteral(s);
    } else if (node.rep < 0) {
      r[3] = r[2];
      r[2] = r[1];
      r[1] = r[0];
      r[0] = node.distance;
      s = LzmaStateAfterMatch(s);
    } else if (node.rep == 0 && node.length == 1) {
      s = LzmaStateAfterShortRep(s);
    } else {
      uint32_t distance = r[node.rep];
      for (int k = node.rep; k > 0; k--) r[k] = r[k - 1];
      r[0] = distance;
      s = LzmaStateAfterRep(s);
    }
    // Then a literal and a rep 0 match, which leaves the recent distances.
    if (node.second) s = LzmaStateAfterRep(LzmaStateAfterLiteral(s));
    node.state = s;
    std::memcpy(node.reps, r, sizeof r);
  }

  // Chooses the symbols of a stretch from pos: the cheapest path over the
  // places up to where no symbol reaches further, a long match turns up
  // or the stretch is full.
  void Search(size_t pos, size_t end, std::vector<Chosen>& stretch) {
    stretch.clear();
    nodes[0].price = 0;
    nodes[0].state = model.state;
    std::memcpy(nodes[0].reps, model.reps, sizeof model.reps);
    uint32_t ready = 0, farthest = 0, cur = 0;
    auto reach = [&](uint32_t t) {
      while (ready < t) nodes[++ready].price = UINT32_MAX;
      farthest = std::max(farthest, t);
    };
    auto offer = [&](uint32_t t, const Node& n) {
      if (n.price < nodes[t].price) nodes[t] = n;
    };
    uint32_t lengths[MostCandidates], distances[MostCandidates];
    for (;; cur++) {
      size_t p = pos + cur;
      if ((cur > 0 && cur >= farthest) || cur >= StretchPositions || p >= end) break;
      Node& node = nodes[cur];
      if (cur > 0) Arrive(node);
      const uint32_t state = node.state, base = node.price, posState = p & model.pbMask;
      const uint32_t maxLength = static_cast<uint32_t>(std::min<size_t>(MaxMatch, end - p));
      int found = f.Find(p, end, ranks[p - rankBase], lengths, distances);
      uint32_t repLength[4] = {0, 0, 0, 0};
      int bestRep = 0;
      for (int k = 0; k < 4; k++) {
        uint32_t distance = node.reps[k];
        if (distance > p) continue;
        uint32_t n = 0;
        while (n < maxLength && d[p + n] == d[p + n - distance]) n++;
        repLength[k] = n;
        if (n > repLength[bestRep]) bestRep = k;
      }
      uint32_t longest = found ? lengths[found - 1] : 0;
      if (repLength[bestRep] >= nice || longest >= nice) {
        if (cur > 0) break;  // the stretch ends here; the next one takes it
        if (repLength[bestRep] >= nice && repLength[bestRep] + 1 >= longest)
          stretch.push_back(
              {node.reps[bestRep], static_cast<uint16_t>(repLength[bestRep]), static_cast<int8_t>(bestRep)});
        else
          stretch.push_back({distances[found - 1], static_cast<uint16_t>(longest), LzmaFullDistance});
        return;
      }
      reach(cur + std::max({1u, repLength[0], repLength[1], repLength[2], repLength[3], longest}));

      // A match or rep match of length n, then a literal and a rep 0
      // match at the same distance: text often differs from its source in
      // a byte or two.
      auto literalThenRep = [&](uint32_t price, uint32_t n, uint32_t distance, int rep, uint32_t after) {
        size_t q = p + n;
        if (q + 3 > end || d[q] == d[q - distance]) return;
        uint32_t second = 0, limit = static_cast<uint32_t>(std::min<size_t>(MaxMatch, end - q - 1));
        while (second < limit && d[q + 1 + second] == d[q + 1 + second - distance]) second++;
        if (second < MinMatch) return;
        uint32_t qState = q & model.pbMask, rState = (q + 1) & model.pbMask;
        uint32_t t = price + LiteralPrice(model, d, q, after, qState, distance) +
                     RepMatchPrice(model, prices, 0, LzmaStateAfterLiteral(after), rState, second);
        uint32_t target = cur + n + 1 + second;
        reach(target);
        offer(target, {t, cur, n, distance, rep, second, 0, {}});
      };

      offer(cur + 1,
            {base + LiteralPrice(model, d, p, state, posState, node.reps[0]), cur, 1, 0, LzmaFullDistance, 0, 0, {}});
      if (repLength[0] >= 1)
        offer(cur + 1, {base + ShortRepPrice(model, state, posState), cur, 1, node.reps[0], 0, 0, 0, {}});
      for (int k = 0; k < 4; k++) {
        if (repLength[k] < MinMatch) continue;
        // RepMatchPrice for every length, with the choice priced once.
        const uint32_t price = base + RepChoicePrice(model, k, state, posState);
        for (uint32_t n = MinMatch; n <= repLength[k]; n++)
          offer(cur + n, {price + prices.RepLength(posState, n), cur, n, node.reps[k], k, 0, 0, {}});
        literalThenRep(base + RepMatchPrice(model, prices, k, state, posState, repLength[k]), repLength[k],
                       node.reps[k], k, LzmaStateAfterRep(state));
      }
      // MatchPrice for every length and distance found, the choice priced
      // once.
      const uint32_t matchBase = base + MatchChoicePrice(model, state, posState);
      for (int k = 0, n = MinMatch; k < found; k++) {
        for (; n <= static_cast<int>(lengths[k]); n++)
          offer(cur + n, {matchBase + prices.MatchLength(posState, n) + prices.Distance(distances[k] - 1, n),
                          cur,
                          static_cast<uint32_t>(n),
                          distances[k],
                          LzmaFullDistance,
                          0,
                          0,
                          {}});
        // Each distance at its longest, then a literal and a rep 0 match:
        // on code a shorter match from another place often goes on after
        // a byte that differs.
        literalThenRep(base + MatchPrice(model, prices, state, posState, lengths[k], distances[k]), lengths[k],
                       distances[k], LzmaFullDistance, LzmaStateAfterMatch(state));
      }
    }
    for (uint32_t t = cur; t > 0; t = nodes[t].from) {
      const Node& n = nodes[t];
      if (n.second) {
        stretch.push_back({n.distance, static_cast<uint16_t>(n.second), 0});
        stretch.push_back({0, 1, LzmaFullDistance});
      }
      stretch.push_back({n.distance, static_cast<uint16_t>(n.length), static_cast<int8_t>(n.rep)});
    }
    std::reverse(stretch.begin(), stretch.end());
  }

  const Finder& f;
  const uint8_t* d;
  const uint32_t nice;
  Model model;
  Prices prices;
  std::vector<Node> nodes;
  std::vector<int32_t> ranks;  // of the bytes from rankBase to the part's end
  size_t rankBase = 0;
  uint32_t sinceRefresh = 0;
};

}  // namespace

void LzmaParse(const uint8_t* data, size_t size, const LzmaParseOptions& options,
               const std::function<void(const LzmaSymbol&, size_t)>& sink,
               const std::function<void(uint64_t)>& progress) {
  if (size == 0) return;
  if (options.lc > 8 || options.lp > 4 || options.pb > 4 || options.partSize == 0)
    throw std::runtime_error("LZMA parser options out of range");
  const unsigned threads = std::max(1u, options.threads);
  const Finder finder(data, size, options, threads);
  const size_t partSize = LzmaParsePartSize(size, options);
  const size_t warmUp = std::min(options.warmUp, partSize / 4);
  const size_t parts = (size + partSize - 1) / partSize;

  // Parts are taken in order and handed to sink in order; a thread waits
  // before taking a part too far ahead of the ones handed over, so that
  // few parts' symbols wait in memory.
  const size_t ahead = 2 * size_t(threads);
  std::vector<std::vector<Chosen>> done(parts);
  std::vector<bool> finished(parts, false);
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0, handed = 0;
  bool stop = false;
  std::exception_ptr failure;

  auto handOver = [&](std::unique_lock<std::mutex>& lock) {
    // Only one thread hands over at a time: the one that finished the
    // part next in line; it lets go of the lock while it calls sink.
    while (handed < parts && finished[handed] && !stop) {
      size_t k = handed;
      std::vector<Chosen> symbols = std::move(done[k]);
      lock.unlock();
      size_t position = k * partSize;
      for (const Chosen& c : symbols) {
        sink(c.distance ? LzmaSymbol{c.distance, c.length, c.rep} : LzmaSymbol{0, 1}, position);
        position += c.length;
      }
      if (progress) progress(position - k * partSize);
      lock.lock();
      handed++;
      changed.notify_all();
    }
  };

  auto worker = [&] {
    try {
      for (;;) {
        size_t k;
        {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return stop || next == parts || next < handed + ahead; });
          if (stop || next == parts) return;
          k = next++;
        }
        size_t begin = k * partSize, end = std::min(size, begin + partSize);
        std::vector<Chosen> symbols;
        Parser parser(finder, options);
        parser.Run(begin - std::min(begin, warmUp), begin, end, symbols);
        std::unique_lock<std::mutex> lock(mutex);
        done[k] = std::move(symbols);
        finished[k] = true;
        if (k == handed) handOver(lock);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!failure) failure = std::current_exception();
      stop = true;
      changed.notify_all();
    }
  };
  SideBySide(static_cast<unsigned>(std::min<size_t>(threads, parts)), [&](unsigned) { worker(); });
  if (failure) std::rethrow_exception(failure);
  if (handed != parts) throw std::runtime_error("internal error: the LZMA parser lost a part");
}

size_t LzmaParsePartSize(size_t size, const LzmaParseOptions& options) {
  if (options.partSize == 0) throw std::runtime_error("LZMA parser options out of range");
  // Parts are whole 64 KiB where they are cut from the size.
  const size_t grain = size_t(64) << 10;
  size_t even = size / std::max<uint32_t>(1, options.parts) + 1;
  even = (even + grain - 1) / grain * grain;
  return std::min(options.partSize, std::max(options.minPartSize, even));
}

uint64_t LzmaParseMemory(size_t size, const LzmaParseOptions& options) {
  // The suffix array, prefix lengths and chains; the chains' heads; the
  // symbols of the parts that wait, at most one per byte; and each
  // parser's ranks of its part and warm-up.
  uint64_t threads = std::max(1u, options.threads);
  const size_t partSize = LzmaParsePartSize(size, options);
  uint64_t waiting = std::min<uint64_t>(size, (3 * threads + 1) * partSize);
  uint64_t ranked = std::min<uint64_t>(size, partSize + std::min(options.warmUp, partSize / 4));
  return 7 * uint64_t(size) + (uint64_t(4) << ChainHashBits) + waiting * sizeof(Chosen) +
         threads * (sizeof(Parser) + 4 * ranked + sizeof(Node) * (StretchPositions + 2 * MaxMatch + 4) +
                    (uint64_t(0x300) << (options.lc + options.lp)) * 4);
}
