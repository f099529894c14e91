// The functions the launcher calls in its two component libraries. Each
// function names the library that exports it, so one value says which
// library and which function, and no call can pair a function with the
// other library. Every one takes no arguments and returns a 32-bit int.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace launcher {

enum class ComponentLibrary : std::uint8_t { WinIo, Ostrel };
// Every library, in the order of their numbers, by which a table with an
// entry for each is indexed.
inline constexpr std::array kComponentLibraries = {ComponentLibrary::WinIo,
                                                   ComponentLibrary::Ostrel};

inline constexpr std::wstring_view kWinIoLibrary = L"WinIo.dll";
inline constexpr std::wstring_view kOstrelLibrary = L"Ostrel.dll";

enum class ComponentFunction : std::uint8_t {
  IsAccessToNTServiceAllowed,
  InitializeWinIo,
  GetSMBiosInfo,
  ShutdownWinIo,
  GetPlatformId,
  GetMajorVersion,
  GetMinorVersion,
  GetBuildNumber,
};

// How many functions there are: a table with one entry for each is indexed
// by the function's number.
inline constexpr std::size_t kComponentFunctions = 8;

struct ComponentExport {
  ComponentLibrary library;
  const char* name;  // as exported, ASCII; null for a number that is no function
};

// The one table of the functions: the library that exports each, by name.
constexpr ComponentExport ExportOf(ComponentFunction function) {
  constexpr auto winIo = ComponentLibrary::WinIo;
  constexpr auto ostrel = ComponentLibrary::Ostrel;
  // No default: a function left out of the table doesn't compile (-Wswitch).
  switch (function) {
    case ComponentFunction::IsAccessToNTServiceAllowed:
      return {winIo, "IsAccessToNTServiceAllowed"};
    case ComponentFunction::InitializeWinIo: return {winIo, "InitializeWinIo"};
    case ComponentFunction::GetSMBiosInfo: return {winIo, "GetSMBiosInfo"};
    case ComponentFunction::ShutdownWinIo: return {winIo, "ShutdownWinIo"};
    case ComponentFunction::GetPlatformId: return {ostrel, "GetPlatformId"};
    case ComponentFunction::GetMajorVersion: return {ostrel, "GetMajorVersion"};
    case ComponentFunction::GetMinorVersion: return {ostrel, "GetMinorVersion"};
    case ComponentFunction::GetBuildNumber: return {ostrel, "GetBuildNumber"};
  }
  return {winIo, nullptr};
}

constexpr ComponentLibrary LibraryOf(ComponentFunction function) {
  return ExportOf(function).library;
}

constexpr std::string_view NameOf(ComponentFunction function) { return ExportOf(function).name; }

// The library's file in the disc folder, as the launcher names it; empty
// for a number that is no library.
constexpr std::wstring_view FileOf(ComponentLibrary library) {
  switch (library) {
    case ComponentLibrary::WinIo: return kWinIoLibrary;
    case ComponentLibrary::Ostrel: return kOstrelLibrary;
  }
  return {};
}

constexpr std::size_t IndexOf(ComponentFunction function) {
  return static_cast<std::size_t>(function);
}

constexpr std::size_t IndexOf(ComponentLibrary library) {
  return static_cast<std::size_t>(library);
}

namespace detail {
// Every number below kComponentFunctions is a function and the next is
// none, so a table of kComponentFunctions entries has room for each.
consteval bool CountsEveryFunction() {
  for (std::size_t i = 0; i < kComponentFunctions; ++i) {
    if (ExportOf(static_cast<ComponentFunction>(i)).name == nullptr) return false;
  }
  return ExportOf(static_cast<ComponentFunction>(kComponentFunctions)).name == nullptr;
}
// Each library's entry in a table is its own, and there is one for each: a
// function is loaded, held and checked as its own library's, never as the
// other's.
consteval bool LibrariesInOrder() {
  for (std::size_t i = 0; i < kComponentLibraries.size(); ++i) {
    if (IndexOf(kComponentLibraries[i]) != i) return false;
  }
  return FileOf(static_cast<ComponentLibrary>(kComponentLibraries.size())).empty();
}
}  // namespace detail
static_assert(detail::CountsEveryFunction(), "kComponentFunctions must count every function");
static_assert(detail::LibrariesInOrder(), "kComponentLibraries must list the libraries in order");

}  // namespace launcher
