// lvpack list --json, built with the nlohmann JSON library's ordered
// object so that keys keep the documented order.
#include "tools/lvpack/lvpack_list_json.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "archive/format.h"
#include "tools/lvpack/lvpack_configuration.h"
#include "tools/lvpack/lvpack_installer_file.h"

namespace lvpack {

namespace {

using Json = nlohmann::ordered_json;

// ItemInfo carries only the last-write time, so the other two times are asked of the handler
// directly. An item that does not store the time answers with another value type, which becomes
// nullopt and later null.
std::optional<uint64_t> FileTimeProperty(ArchiveHandler& handler, uint32_t index, uint32_t id) {
  PropertyValue value;
  handler.GetProperty(index, id, &value);
  if (value.Type() != VT_FILETIME) return std::nullopt;
  plat::FileTime t = value.FileTimeValue();
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined; high
  // 1 and low 2 give 0x100000002.
  return (uint64_t(t.high) << 32) | t.low;
}

Json TimeOrNull(const std::optional<uint64_t>& fileTime) {
  return fileTime ? Json(FormatIsoTime(*fileTime)) : Json(nullptr);
}

// Leading zeros are kept so that the text has eight digits, with the ninth byte for the
// terminator: 0x1A2B gives "00001a2b".
std::string Hex32(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

}  // namespace

std::string FormatIsoTime(uint64_t fileTime) {
  time_t t = static_cast<time_t>(static_cast<int64_t>(fileTime / FileTimeTicksPerSecond) - UnixEpochFileTimeSeconds);
  struct tm parts;
  char text[48];
  if (!gmtime_r(&t, &parts) || !strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts)) return "";
  std::string result = text;
  // A whole second prints no fraction. A remainder of 2500000 ticks is padded to ".2500000" and
  // trimmed to ".25"; being nonzero, it has a digit that stops the trimming before the dot.
  if (uint32_t ticks = static_cast<uint32_t>(fileTime % FileTimeTicksPerSecond)) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%07u", ticks);
    std::string f = fraction;
    while (f.back() == '0') f.pop_back();
    result += f;
  }
  return result + "Z";
}

// The whole document is built in memory and written at the end, so an exception on the way leaves
// no partial JSON on standard output.
void RunListJson(const std::string& path) {
  OpenedInstaller installer(path);
  ArchiveHandler& handler = installer.handler;
  const ArchiveDatabase& db = handler.database;
  const uint32_t folderCount = db.folders.Size();

  // These are indexed by folder. The item loop fills the sizes and counts, so it must run before
  // the folder list is built from them.
  std::vector<std::string> methods(folderCount);
  std::vector<uint64_t> folderSizes(folderCount, 0);
  std::vector<uint32_t> folderItems(folderCount, 0);
  for (uint32_t f = 0; f < folderCount; f++) methods[f] = DescribeFolder(handler, f);

  Json items = Json::array();
  uint64_t totalSize = 0;
  size_t files = 0, directories = 0;
  for (uint32_t i = 0; i < installer.ItemCount(); i++) {
    ItemInfo item = GetItemInfo(handler, i);
    for (char& c : item.path)
      if (c == '\\') c = '/';
    bool inFolder = item.folder >= 0 && static_cast<uint32_t>(item.folder) < folderCount;
    // The 0 for an item without a folder is only a filler; each use of f below is guarded by
    // inFolder.
    uint32_t f = inFolder ? static_cast<uint32_t>(item.folder) : 0;
    if (inFolder) {
      folderSizes[f] += item.size;
      folderItems[f]++;
    }
    // Null stays for an item that shares its folder, since the packed bytes cannot be divided
    // among its files. Two files packed together into 12 bytes both show null, and the 12 appears
    // on the folder.
    Json packed = nullptr;
    if (!inFolder)
      packed = 0;
    else if (db.unpackStreamCounts[f] == 1)
      packed = db.FolderPackedSize(f);
    // Keys are written in the order they are first assigned, so moving these lines changes the
    // documented key order.
    Json entry;
    entry["path"] = item.path;
    entry["kind"] = item.isDirectory ? "directory" : "file";
    entry["anti"] = item.isAnti;
    entry["size"] = item.size;
    entry["packed_size"] = packed;
    entry["crc32"] = item.crc ? Json(Hex32(*item.crc)) : Json(nullptr);
    entry["attributes"] = item.attributes ? Json(*item.attributes) : Json(nullptr);
    entry["modified"] = TimeOrNull(item.lastWriteTime);
    entry["created"] = TimeOrNull(FileTimeProperty(handler, i, ItemPropertyId::CreationTime));
    entry["accessed"] = TimeOrNull(FileTimeProperty(handler, i, ItemPropertyId::LastAccessTime));
    entry["folder"] = inFolder ? Json(f) : Json(nullptr);
    entry["method"] = inFolder ? Json(methods[f]) : Json(nullptr);
    items.push_back(std::move(entry));
    totalSize += item.size;
    (item.isDirectory ? directories : files)++;
  }

  Json folders = Json::array();
  uint64_t totalPacked = 0;
  for (uint32_t f = 0; f < folderCount; f++) {
    Json folder;
    folder["index"] = f;
    folder["method"] = methods[f];
    folder["packed_size"] = db.FolderPackedSize(f);
    folder["size"] = folderSizes[f];
    folder["items"] = folderItems[f];
    folders.push_back(std::move(folder));
    // The total comes from the folders because an item's packed size may be null.
    totalPacked += db.FolderPackedSize(f);
  }

  Json document;
  document["format_version"] = 1;
  document["installer"] = path;
  document["archive"]["offset"] = db.archiveStartPosition;
  document["archive"]["folders"] = std::move(folders);
  // This stays null when no configuration is found, so the key is present either way.
  Json configuration = nullptr;
  if (std::optional<ConfigurationInfo> c = ReadConfiguration(path, db.archiveStartPosition)) {
    std::string program = c->program;
    for (char& ch : program)
      if (ch == '\\') ch = '/';
    configuration = Json::object();
    configuration["exit_code"] = c->exitCodeSetup ? "setup" : "zero";
    configuration["program"] = program.empty() ? Json(nullptr) : Json(program);
    configuration["arguments"] = c->arguments;
    configuration["quiet_switches"] = c->quietSwitches;
    configuration["extract_switch"] = c->extractSwitch.empty() ? Json(nullptr) : Json(c->extractSwitch);
  }
  document["configuration"] = std::move(configuration);
  document["items"] = std::move(items);
  document["totals"] = {{"items", installer.ItemCount()}, {"files", files},
                        {"directories", directories},     {"size", totalSize},
                        {"packed_size", totalPacked},     {"folders", folderCount}};
  // With the replace handler, bytes that are not valid UTF-8, possible in a path from the command
  // line, become U+FFFD; the default handler would throw and no document would be written.
  std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace lvpack
