// The texts of the reminder refusals, shown to the chairman and to agents as they are, and the
// kind they carry (kInvalidArgument: repeating the same request fails again).
//
// Thread-safety: constants and a pure function.
#pragma once

#include <string_view>

#include "internal/base/error.h"

namespace velmar::reminder {

inline constexpr std::string_view kErrEmptyMessage = "提醒内容不能为空";
inline constexpr std::string_view kErrNegativeRepeat = "重复次数不能小于 0";
inline constexpr std::string_view kErrInvalidTarget = "提醒目标无效";
inline constexpr std::string_view kErrScheduleType = "schedule_type 只能是 interval 或 cron";
inline constexpr std::string_view kErrCronWithInterval = "cron 调度不能提供 interval_seconds";
inline constexpr std::string_view kErrIntervalRequired = "interval 调度必须提供大于 0 的 interval_seconds";
inline constexpr std::string_view kErrIntervalWithCron = "interval 调度不能提供 cron_expression 或 timezone";
inline constexpr std::string_view kErrIntervalNotPositive = "interval_seconds 必须大于 0";
inline constexpr std::string_view kErrCronRequired = "cron 调度必须提供 cron_expression";
inline constexpr std::string_view kErrEmbeddedZone = "cron_expression 不能内嵌时区，请使用 timezone 参数";
inline constexpr std::string_view kErrCronFormat =
    "cron_expression 格式无效，请使用含秒的六段表达式或 @every、@hourly、@daily";
inline constexpr std::string_view kErrNoNextTime = "cron_expression 无法计算出下一次提醒时间";
inline constexpr std::string_view kErrInvalidTimeZone = "timezone 无效，请使用 IANA 时区名称，例如 Asia/Shanghai";
inline constexpr std::string_view kErrIntervalTooLong = "interval_seconds 过大";
inline constexpr std::string_view kErrNoEmployee = "请选择提醒成员";
inline constexpr std::string_view kErrReadTargetConversation = "读取目标员工会话失败";

inline base::Error invalid(std::string_view text) {
  return base::Error::New(std::string(text), base::ErrorKind::kInvalidArgument);
}

}  // namespace velmar::reminder
