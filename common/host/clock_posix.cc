// Local date and time of day from the host's clock.
#include <sys/time.h>
#include <time.h>

#include "common/host/clock.h"

namespace host {

LocalTime localTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 10000000)};
}

}  // namespace host
