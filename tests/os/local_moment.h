#pragma once

#include <chrono>
#include <ctime>

namespace pasarela::test {

// A moment given in local time, as a date stamp or the window's clock shows it; summer
// time is left to the system, so the hour read back is the hour given.
inline std::chrono::system_clock::time_point LocalMoment(int year, int month, int day, int hour, int minute,
                                                         int second = 0)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

}  // namespace pasarela::test
