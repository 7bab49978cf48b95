// The program's one error type. Everything of our own that fails raises an
// ErrorReport (a number, the source that raised it, a description for the
// user) as a C++ exception; outside libraries report by result codes, which
// their callers turn into reports or texts. Processor faults arrive as
// reports too (number 10000, raised by the fault trap).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Every number the program raises. 1 to 5 are the encoder's own result
// codes, raised as they come (source "Lame").
namespace ErrorNumber {
constexpr int32_t Overflow = 6;             // a value does not fit a signed 32-bit integer
constexpr int32_t SubscriptOutOfRange = 9;  // an index outside a fixed table
constexpr int32_t DivisionByZero = 11;      // a progress report of a total of nothing
constexpr int32_t TypeMismatch = 13;        // a text that is no number where one is wanted
constexpr int32_t BadFileName = 52;         // a name the system will not take for a folder
constexpr int32_t PermissionDenied = 70;    // a folder the user may not make
constexpr int32_t PathFileAccess = 75;      // path or file access error
constexpr int32_t PathNotFound = 76;        // path not found
constexpr int32_t NoSuchProperty = 438;     // a control without the property asked for
constexpr int32_t ProcessorFault = 10000;   // a fault trapped by the fault trap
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
    static ErrorReport typeMismatch();
    static ErrorReport noSuchProperty();

private:
    int32_t m_number;
    std::string m_source;
    std::string m_description;
};

// The source that the platform's own errors carry.
inline constexpr const char *programSource = "Tavrel";
