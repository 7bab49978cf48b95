#include "common/errorreport.h"

#include <utility>

ErrorReport::ErrorReport(int32_t number, std::string source, std::string description)
    : m_number(number), m_source(std::move(source)), m_description(std::move(description))
{
}

ErrorReport ErrorReport::overflow()
{
    return {ErrorNumber::Overflow, programSource, "Overflow"};
}

ErrorReport ErrorReport::subscriptOutOfRange()
{
    return {ErrorNumber::SubscriptOutOfRange, programSource, "Subscript out of range"};
}

ErrorReport ErrorReport::divisionByZero()
{
    return {ErrorNumber::DivisionByZero, programSource, "Division by zero"};
}

ErrorReport ErrorReport::pathFileAccess()
{
    return {ErrorNumber::PathFileAccess, programSource, "Path/File access error"};
}

ErrorReport ErrorReport::pathNotFound()
{
    return {ErrorNumber::PathNotFound, programSource, "Path not found"};
}

ErrorReport ErrorReport::typeMismatch()
{
    return {ErrorNumber::TypeMismatch, programSource, "Type mismatch"};
}

ErrorReport ErrorReport::noSuchProperty()
{
    return {ErrorNumber::NoSuchProperty, programSource, "Object doesn't support this property or method"};
}
