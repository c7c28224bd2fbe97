#pragma once

#include <QSet>
#include <QString>
#include <functional>
#include <optional>

// Copies on their way into the registration folder. A copy is written into a staging folder of its
// own under the registration folder's hidden ".velt-staging" and takes its name beside the
// originals only once the row that names it is committed: a program killed in between leaves no
// file that looks registered without being so. The staging folder is locked while it is in use,
// so that a later start tells the staging of a program that died from that of one still running.
class RegistrationStaging final
{
public:
    // registrationFolder ends with "/".
    explicit RegistrationStaging(QString registrationFolder);
    // What is staged and not named goes, with the staging folder.
    ~RegistrationStaging();
    RegistrationStaging(const RegistrationStaging&) = delete;
    RegistrationStaging& operator=(const RegistrationStaging&) = delete;

    // Where the copy of the file `name` is written before its row; empty when no staging folder can
    // be made.
    QString stagedPath(const QString& name);
    bool holds(const QString& name) const { return m_staged.contains(name); }
    // The row that names it is committed: the staged copy takes its name in the registration folder,
    // in place of the file of that name when `replace`, else only while the name is free. false when
    // it could not; the staged copy is gone either way.
    bool name(const QString& name, bool replace);
    void discard(const QString& name);

private:
    bool open();

    QString m_registrationFolder;
    QString m_folder; // the staging folder with its "/", empty until the first copy
    int m_lock = -1;
    QSet<QString> m_staged;
};

// The registration folder's name `name` can be given to a new copy: nothing lies there, or, when
// the copy is to replace it, a file that may be written (not read-only, not a folder).
bool RegistrationNameAvailable(const QString& registrationFolder, const QString& name, bool replace);

// After programs that ended without clearing their staging (killed, the computer switched off): a
// staged copy whose row was committed (its name is among `registeredNames()`: NAMEFILE of this
// computer's rows, asked only when a staged copy is found) takes its name when that is free; every
// other staged copy is removed. Should the names not be known (nullopt), the copies stay for the
// next start. Staging folders in use are left alone. Returns how many copies took their names.
int RecoverRegistrationStaging(const QString& registrationFolder,
                               const std::function<std::optional<QSet<QString>>()>& registeredNames);
