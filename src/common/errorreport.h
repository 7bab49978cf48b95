// The program's one error type. Everything of our own that fails raises an
// ErrorReport (a number, the source that raised it, a description for the
// user) as a C++ exception; outside libraries report by result codes, which
// their callers turn into reports or texts. Processor faults arrive as
// reports too (number 10000, raised by the fault trap).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace ErrorNumber {
constexpr int32_t Overflow = 6;
constexpr int32_t SubscriptOutOfRange = 9;
constexpr int32_t DivisionByZero = 11;
constexpr int32_t PathFileAccess = 75;
constexpr int32_t PathNotFound = 76;
constexpr int32_t ProcessorFault = 10000;
}

class ErrorReport : public std::exception {
public:
    // Texts are UTF-8.
    ErrorReport(int32_t number, std::string source, std::string description);

    int32_t number() const noexcept { return m_number; }
    const std::string &source() const noexcept { return m_source; }
    const std::string &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_description.c_str(); }

    // The platform's own errors, with the platform's usual descriptions and
    // the program as their source.
    static ErrorReport overflow();
    static ErrorReport subscriptOutOfRange();
    static ErrorReport divisionByZero();
    static ErrorReport pathFileAccess();
    static ErrorReport pathNotFound();

private:
    int32_t m_number;
    std::string m_source;
    std::string m_description;
};

// The source that the platform's own errors carry.
inline constexpr const char *programSource = "Tavrel";
