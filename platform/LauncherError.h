// The one error type the launcher raises: failures that are no status code
// (a library or function that can't be loaded, a program that can't be
// started). It carries the Windows error number and a description that names
// what failed, so the fatal-error message can state both.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace launcher {

class LauncherError : public std::exception {
 public:
  // `description` is UTF-8.
  LauncherError(std::uint32_t number, std::string description)
      : number_(number), description_(std::move(description)) {}

  std::uint32_t Number() const noexcept { return number_; }
  const std::string& Description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::uint32_t number_;
  std::string description_;
};

}  // namespace launcher
