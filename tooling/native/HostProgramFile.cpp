#include "tooling/native/HostProgramFile.h"

#include <fstream>
#include <optional>
#include <span>
#include <system_error>

namespace launcher::host {

ProgramFile ReadProgramFile(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) return {kErrorFileNotFound, {}};
  if (fs::is_directory(status)) return {kErrorAccessDenied, {}};
  std::ifstream in(path, std::ios::binary);
  const std::uintmax_t length = fs::file_size(path, error);
  if (!in || error) return {kErrorAccessDenied, {}};
  ProgramFile file{0, {}, length};
  const bool whole = ReadProgramHead(file.head, [&in](std::span<std::uint8_t> into) {
    in.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
    if (in.bad()) return std::optional<std::size_t>();
    return std::optional<std::size_t>(static_cast<std::size_t>(in.gcount()));
  });
  if (!whole) return {kErrorAccessDenied, {}};
  return file;
}

}  // namespace launcher::host
