#pragma once

#include <stdexcept>
#include <string>

namespace rvz {

// Every failure that travels through the program derives from this; its
// message is what the error report shows.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Overflow : public Failure {
 public:
  Overflow() : Failure("Overflow") {}
};

class DivisionByZero : public Failure {
 public:
  DivisionByZero() : Failure("Division by zero") {}
};

class ConversionFailure : public Failure {
 public:
  using Failure::Failure;
};

class DecodeFailure : public Failure {
 public:
  using Failure::Failure;
};

class FetchFailure : public Failure {
 public:
  using Failure::Failure;
};

// The program was asked to end while an operation waited.
class Cancelled : public Failure {
 public:
  Cancelled() : Failure("Cancelled") {}
};

class FolderFailure : public Failure {
 public:
  using Failure::Failure;
};

class IndexOutOfRange : public Failure {
 public:
  IndexOutOfRange() : Failure("Subscript out of range") {}
};

// The window system or a process service refused an operation.
class PlatformFailure : public Failure {
 public:
  using Failure::Failure;
};

// The single-instance guard cannot tell whether the program runs already:
// its lock is not what it must be, or what holds it does not answer as the
// running instance does. Retrying later may find it sound again.
class InstanceGuardFailure : public PlatformFailure {
 public:
  using PlatformFailure::PlatformFailure;
};

// There is no screen to show anything on, so not even a message box.
class DisplayUnavailable : public PlatformFailure {
 public:
  using PlatformFailure::PlatformFailure;
};

}  // namespace rvz
