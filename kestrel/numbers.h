// The numbers of Kestrel's edit boxes as the data exchange reads and writes them, and the
// messages it shows for a rejected entry.
//
// Reading follows the standard formatted input ("%d", "%lf"): leading white space is skipped,
// whatever follows the number is ignored ("12abc" reads 12), and an empty text or one that
// does not begin with a number fails. Writing uses "%d" and "%.*g" with precision 15. Both
// always use the C locale's decimal point, whatever locale the desktop sets.
#pragma once

#include <string>

namespace kestrel {

// Reads an integer as "%d" does. A number beyond the range of int reads as the nearest int,
// so that the range check rejects it instead of a wrapped value slipping through.
bool ReadInteger(const std::string& text, int* value);
// Reads a real number as "%lf" does. A text that reads as no finite number ("nan", "inf", an
// overflow such as "1e999") fails like a text that is no number at all.
bool ReadReal(const std::string& text, double* value);

std::string WriteInteger(int value);  // "%d"
std::string WriteReal(double value);  // "%.*g", precision 15: -99.0 -> "-99", -18.5 -> "-18.5"

// The messages of a rejected entry.
extern const char kIntegerMessage[];                    // "请输入一个整数。"
extern const char kRealMessage[];                       // "请输入一个数字。"
std::string IntegerRangeMessage(int low, int high);     // "请输入一个 1 至 16 之间的整数。"
std::string RealRangeMessage(double low, double high);  // "请输入一个 -100 至 100 之间的数字。"

}  // namespace kestrel
