// Coding around repeats: liblzma or the parser codes the other bytes, and
// their symbols are coded again with the repeats in between.
#include "tools/encode/lzma_encode.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "tools/encode/lzma_parse.h"
#include "tools/encode/lzma_symbols.h"

namespace {

// liblzma's coded bytes on their way from the thread that codes to the one
// that reads them back: stretches in order, handed over whole.
class CodedPipe {
 public:
  void Put(const uint8_t* bytes, size_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    if (abandoned) return;
    stretches.emplace_back(bytes, bytes + count);
    changed.notify_one();
  }
  // No more stretches will come.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    changed.notify_one();
  }
  // The reader has stopped: later stretches are dropped.
  void Abandon() {
    std::lock_guard<std::mutex> lock(mutex);
    abandoned = true;
    stretches.clear();
  }
  // The next stretch, valid until the next call; false once the pipe is
  // closed and empty.
  bool Take(const uint8_t*& begin, const uint8_t*& end) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return closed || !stretches.empty(); });
    if (stretches.empty()) return false;
    reading = std::move(stretches.front());
    stretches.pop_front();
    begin = reading.data();
    end = begin + reading.size();
    return true;
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> stretches;
  std::vector<uint8_t> reading;
  bool closed = false, abandoned = false;
};

// The runs between repeats, gathered for liblzma: packed is a run's
// offset in what liblzma codes, offset its place in the data.
struct Run {
  size_t packed, offset, length;
};

// Where else the runs' bytes stand: each repeat copies a range of them,
// directly or through an earlier repeat. A match whose source the repeats
// in between put out of reach may reach one of its copies.
class CopyIndex {
 public:
  CopyIndex(const std::vector<LzmaRepeat>& repeats, const std::vector<Run>& runs) {
    std::vector<size_t> roots(repeats.size(), SIZE_MAX);  // each repeat's range in the runs
    for (size_t k = 0; k < repeats.size(); k++) {
      const LzmaRepeat& r = repeats[k];
      auto after = std::upper_bound(repeats.begin(), repeats.begin() + k, r.source,
                                    [](size_t v, const LzmaRepeat& x) { return v < x.offset; });
      if (after != repeats.begin() && r.source < (after - 1)->offset + (after - 1)->length) {
        size_t j = after - 1 - repeats.begin();
        if (roots[j] != SIZE_MAX && r.source + r.length <= repeats[j].offset + repeats[j].length)
          roots[k] = roots[j] + (r.source - repeats[j].offset);
      } else {
        auto in =
            std::upper_bound(runs.begin(), runs.end(), r.source, [](size_t v, const Run& x) { return v < x.offset; }) -
            1;
        if (r.source + r.length <= in->offset + in->length) roots[k] = r.source;
      }
      if (roots[k] == SIZE_MAX) continue;
      Copies& c = copies.try_emplace(roots[k], Copies{r.length, {}}).first->second;
      c.length = std::min(c.length, r.length);
      c.offsets.push_back(r.offset);
    }
  }

  // The nearest place before offset that holds the count bytes at source
  // (source itself when no copy does); count is lowered to what that
  // place holds.
  size_t Nearest(size_t source, size_t offset, size_t& count) const {
    auto c = copies.upper_bound(source);
    if (c == copies.begin()) return source;
    --c;
    size_t within = source - c->first;
    if (within >= c->second.length) return source;
    const std::vector<size_t>& at = c->second.offsets;
    auto o = std::upper_bound(at.begin(), at.end(), offset - within - 1);
    if (o == at.begin()) return source;
    count = std::min(count, c->second.length - within);
    return *(o - 1) + within;
  }

 private:
  struct Copies {
    size_t length;
    std::vector<size_t> offsets;  // ascending
  };
  std::map<size_t, Copies> copies;  // by the copied range's offset in the data
};

// The options of liblzma's search among the other bytes.
LzmaEncoderOptions SearchOptions(const LzmaEncoderOptions& options, uint32_t searchDictionary) {
  LzmaEncoderOptions search = options;
  if (searchDictionary && options.dictionarySize)
    search.dictionarySize = std::min(searchDictionary, *options.dictionarySize);
  return search;
}

// The parser's options for the same search.
LzmaParseOptions ParseOptions(const LzmaParseOptions& parse, const LzmaEncoderOptions& options,
                              uint32_t searchDictionary) {
  LzmaParameters p = LzmaParametersFor(SearchOptions(options, searchDictionary));
  LzmaParseOptions o = parse;
  o.lc = p.lc;
  o.lp = p.lp;
  o.pb = p.pb;
  o.reach = p.dictionarySize;
  o.niceLength = options.niceLength.value_or(LzmaMatchMaxLen);
  return o;
}

}  // namespace

uint64_t LzmaEncodeWithRepeatsMemory(size_t size, bool withRepeats, const LzmaEncoderOptions& options,
                                     uint32_t searchDictionary, const LzmaParseOptions* parse) {
  if (parse) {
    uint64_t gathered = withRepeats ? size : 0;
    return LzmaParseMemory(size, ParseOptions(*parse, options, searchDictionary)) + gathered + size / 2;
  }
  if (!withRepeats) return LzmaEncoderMemory(options) + size / 2;
  return LzmaEncoderMemory(SearchOptions(options, searchDictionary)) + size / 2 + size;
}

LzmaEncoded LzmaEncodeWithRepeats(const uint8_t* data, size_t size, const std::vector<LzmaRepeat>& repeats,
                                  const LzmaEncoderOptions& options, uint32_t searchDictionary,
                                  const LzmaProgress& progress, const LzmaParseOptions* parse) {
  if (repeats.empty() && !parse) return LzmaEncode(data, size, options, progress);
  std::vector<Run> runs;
  std::vector<uint8_t> gathered;
  size_t at = 0, repeated = 0;
  for (const LzmaRepeat& r : repeats) {
    if (r.offset < at || r.length == 0 || r.length > size - r.offset || r.source >= r.offset ||
        std::memcmp(data + r.offset, data + r.source, r.length) != 0)
      throw std::runtime_error("internal error: a repeat does not repeat earlier bytes");
    if (r.offset > at) {
      runs.push_back({gathered.size(), at, r.offset - at});
      gathered.insert(gathered.end(), data + at, data + r.offset);
    }
    at = r.offset + r.length;
    repeated += r.length;
  }
  if (at < size) {
    runs.push_back({gathered.size(), at, size - at});
    if (!repeats.empty()) gathered.insert(gathered.end(), data + at, data + size);
  }
  // Without repeats, the rest is the data itself.
  const uint8_t* rest = repeats.empty() ? data : gathered.data();
  const size_t restSize = repeats.empty() ? size : gathered.size();
  const LzmaEncoderOptions search = SearchOptions(options, searchDictionary);
  const LzmaParameters coded = LzmaParametersFor(search);
  const uint32_t lc = coded.lc, lp = coded.lp, pb = coded.pb;
  const uint32_t dictionary = LzmaParametersFor(options).dictionarySize;
  for (const LzmaRepeat& r : repeats)
    if (r.offset - r.source > dictionary) throw std::runtime_error("internal error: a repeat beyond the dictionary");

  LzmaSymbolWriter writer(data, size, lc, lp, pb);
  size_t nextRepeat = 0;
  // Codes the repeats that lie before offset.
  auto repeatsUpTo = [&](size_t offset) {
    while (writer.Position() < offset) {
      if (nextRepeat == repeats.size() || repeats[nextRepeat].offset != writer.Position())
        throw std::runtime_error("internal error: the runs and repeats do not tile the data");
      const LzmaRepeat& r = repeats[nextRepeat++];
      for (size_t done = 0; done < r.length;) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(LzmaMatchMaxLen, r.length - done));
        writer.Match(static_cast<uint32_t>(r.offset - r.source), n);
        done += n;
      }
    }
  };
  CopyIndex copies(repeats, runs);
  size_t run = 0;
  // Codes one of liblzma's symbols, at its place in the data.
  auto recode = [&](const LzmaSymbol& s, size_t position) {
    // A match may cross the end of a run, in the target or in the source:
    // each piece within runs is coded apart.
    for (size_t q = position, end = position + s.length; q < end;) {
      while (runs[run].packed + runs[run].length <= q) run++;
      const Run& target = runs[run];
      size_t offset = target.offset + (q - target.packed);
      repeatsUpTo(offset);
      if (s.distance == 0) {
        writer.Literal();
        q++;
        continue;
      }
      size_t from = q - s.distance;
      const Run& source =
          *(std::upper_bound(runs.begin(), runs.end(), from, [](size_t v, const Run& r) { return v < r.packed; }) - 1);
      size_t n = std::min({end - q, target.packed + target.length - q, source.packed + source.length - from});
      size_t distance = offset - (source.offset + (from - source.packed));
      if (distance > dictionary) distance = offset - copies.Nearest(offset - distance, offset, n);
      if (distance <= dictionary) {
        // The rest of a match cut in pieces takes any rep.
        writer.Match(static_cast<uint32_t>(distance), static_cast<uint32_t>(n), q == position ? s.rep : LzmaAnyRep);
      } else {
        for (size_t k = 0; k < n; k++) writer.Literal();
      }
      q += n;
    }
  };
  if (parse) {
    LzmaParse(rest, restSize, ParseOptions(*parse, options, searchDictionary), recode, progress);
    repeatsUpTo(size);
  } else {
    // liblzma's coded bytes go to a second thread as they come out, which
    // reads them back and codes them again while liblzma goes on.
    CodedPipe pipe;
    std::exception_ptr failure;
    std::thread recoder([&] {
      try {
        LzmaReadSymbols([&](const uint8_t*& begin, const uint8_t*& end) { return pipe.Take(begin, end); }, rest,
                        restSize, lc, lp, pb, recode);
        repeatsUpTo(size);
      } catch (...) {
        failure = std::current_exception();
        pipe.Abandon();
      }
    });
    try {
      LzmaEncode(rest, restSize, search, progress, [&](const uint8_t* bytes, size_t count) { pipe.Put(bytes, count); });
    } catch (...) {
      pipe.Close();
      recoder.join();
      throw;
    }
    pipe.Close();
    recoder.join();
    if (failure) std::rethrow_exception(failure);
  }
  LzmaEncoded result;
  result.properties = LzmaPropertyBytes(lc, lp, pb, dictionary);
  result.data = writer.Finish();
  if (!LzmaDecodesTo(result, data, size))
    throw std::runtime_error("internal error: the LZMA stream coded around repeats does not decode to its data");
  if (progress) progress(repeated);
  return result;
}
