#pragma once

// Raises MenuInsertAllowed (the insert guard's permission) for as long as it lives: the guard is
// closed again on every way out of a command's appends, a refused post included.
class InsertPermission final
{
public:
    explicit InsertPermission(bool& allowed) : m_allowed(allowed) { m_allowed = true; }
    ~InsertPermission() { m_allowed = false; }
    InsertPermission(const InsertPermission&) = delete;
    InsertPermission& operator=(const InsertPermission&) = delete;

private:
    bool& m_allowed;
};
