// What both bench windows show for the same state, as the front-end tests of each (wxWidgets
// under Xvfb, Win32 under Wine) expect it: one expectation for the two windows.
#pragma once

namespace bench_expected {

// The lights.
constexpr char kLastPass[] = "末次: 通过";
constexpr char kLastAbove[] = "末次: 超上限";
constexpr char kWindowPass[] = "窗口: 通过";
constexpr char kWindowAbove[] = "窗口: 超上限";

// The statistics' rows: the peak, the readings past each limit, failures by their meaning.
constexpr char kPeakRow[] = "峰值保持";
constexpr char kAboveRow[] = "超上限";
constexpr char kBelowRow[] = "低于下限";
constexpr char kOverRangeRow[] = "  超出量程";

// The value: a relative one with its sign; a failed reading with the user's words.
constexpr char kAtTheReference[] = "+0.00 dB";
constexpr char kOverRangeValue[] = "-- 超出量程";

// The trace panel's summary: "端口 2，2100 MHz，迹线 5 条，峰值 -20.00 dBm".
constexpr char kTraceCount[] = "迹线 ";
constexpr char kTracePeak[] = "峰值 ";

}  // namespace bench_expected
