/*
 * Sets an environment variable, or removes it when given no value, and on destruction puts back
 * what it held before or its absence. Copying is deleted so the restore runs only once.
 */
#pragma once

#include <QByteArray>

#include <cstdlib>
#include <optional>

namespace tidewell::test {

// Sets or clears one environment variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<QByteArray> value) : name_(name) {
    if (const char* previous = std::getenv(name)) previous_ = QByteArray(previous);
    apply(value);
  }
  ~ScopedEnvironment() { apply(previous_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void apply(const std::optional<QByteArray>& value) {
    if (value)
      ::setenv(name_, value->constData(), 1);
    else
      ::unsetenv(name_);
  }

  // The pointer is kept, not copied, so the name must outlive the object.
  const char* name_;
  std::optional<QByteArray> previous_;
};

}  // namespace tidewell::test
