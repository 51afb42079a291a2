/*
 * Turns the exception being handled into an HRESULT by rethrowing it and sorting it by type,
 * logging it on the way.
 */
#include "camlib/core/caught_result.h"

#include <cerrno>
#include <exception>
#include <new>
#include <system_error>

#include "camlib/core/trace_log.h"

namespace calvex
{

HRESULT caughtResult(const char *tag, const char *step)
{
    try {
        // With no exception in flight this would call std::terminate.
        throw;
    } catch (const std::bad_alloc &e) {
        logError("%s: %s, %s", tag, step, e.what());
        return E_OUTOFMEMORY;
    } catch (const std::system_error &e) {
        logError("%s: %s, %s", tag, step, e.what());
        const int code = e.code().value();
        return code == EAGAIN || code == ENOMEM ? E_OUTOFMEMORY : E_FAIL;
    } catch (const std::exception &e) {
        // The handlers above must stay first: their types derive from std::exception.
        logError("%s: %s, %s", tag, step, e.what());
    } catch (...) {
        logError("%s: %s, %s", tag, step, "unknown exception");
    }
    return E_FAIL;
}

} // namespace calvex
