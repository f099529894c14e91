// The one error type the launcher raises: failures that are no status code
// (a library or function that can't be loaded, a program that can't be
// started). It carries the Windows error number, a description that names
// what failed and, where a file failed, that file as the launcher knows it
// (such as "Kestrin_64.exe"), so the fatal-error message can state them all.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace launcher {

class LauncherError : public std::exception {
 public:
  // `description` and `subject` are UTF-8; `subject` may be empty.
  LauncherError(std::uint32_t number, std::string description, std::string subject = {})
      : number_(number), description_(std::move(description)), subject_(std::move(subject)) {}

  std::uint32_t Number() const noexcept { return number_; }
  const std::string& Description() const noexcept { return description_; }
  // The file that failed, which fills the %1 of Windows' own error texts.
  const std::string& Subject() const noexcept { return subject_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::uint32_t number_;
  std::string description_;
  std::string subject_;
};

}  // namespace launcher
