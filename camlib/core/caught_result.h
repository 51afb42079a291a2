#pragma once
// The result a start answers for whatever it caught: an operation that starts threads or
// streams catches everything, undoes what it started and answers with a code, so that a
// failed start never leaves a half-started stream behind.

#include "camlib/api/calvexcam_types.h"

namespace calvex
{

// Called inside a catch block only. E_OUTOFMEMORY when memory or a thread was refused
// (std::bad_alloc, a std::system_error of EAGAIN or ENOMEM), E_FAIL for anything else; the
// exception is logged as "<tag>: <step>, <what>".
HRESULT caughtResult(const char *tag, const char *step);

} // namespace calvex
