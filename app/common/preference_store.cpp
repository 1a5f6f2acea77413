#include "app/common/preference_store.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

namespace app {

namespace {

// The file holds the listener's user name (and, from an earlier version, perhaps a password):
// readable by its owner only. A missing file is created empty with that mode before the store
// writes it, because the store replaces the file by a new one that takes over the old file's
// mode, and a file it creates itself would get the umask's (commonly world-readable). One
// found with a wider mode is narrowed.
void restrictToOwner(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(fileName);
    struct stat info {};
    if (::stat(path.constData(), &info) == 0) {
        if (S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
            ::chmod(path.constData(), info.st_mode & 0700);
        return;
    }
    if (errno != ENOENT || !QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

std::unique_ptr<QSettings> openPreferenceStore()
{
    auto store = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("velmora"),
                                             QStringLiteral("kestrune"));
    restrictToOwner(store->fileName());
    return store;
}

} // namespace app
