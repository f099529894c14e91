/*
 * Asks Windows for the text of an error number and returns it as a string cut after its last
 * visible character.
 */
#include "platform/win32/SystemDescription.h"

#include "platform/win32/UniqueHandle.h"

namespace launcher::win32 {

std::wstring SystemDescription(DWORD number) {
  if (number == ERROR_SUCCESS) return {};
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, number, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // FormatMessageW allocates the buffer itself; owned from here, it is freed on every return
  // below, even if the string copy throws.
  const UniqueLocalMemory owner(buffer);
  if (length == 0 || buffer == nullptr) return {};
  std::wstring text(buffer, length);
  // System messages end in a line break; some also carry trailing blanks.
  const std::size_t end = text.find_last_not_of(L" \t\r\n");
  text.erase(end == std::wstring::npos ? 0 : end + 1);
  return text;
}

}  // namespace launcher::win32
