// Windows system error codes, used as statuses on both sides of the seam
// and by every interface of it, so no caller ever branches on the operating
// system.
#pragma once

#include <cstdint>

namespace qdb {

enum : uint32_t {
  kStatusSuccess = 0,
  kStatusFileNotFound = 2,
  kStatusInvalidHandle = 6,
  kStatusProcNotFound = 127,
  kStatusAlreadyExists = 183,
  kStatusFilenameTooLong = 206,
  kStatusMoreData = 234,
};

}  // namespace qdb
