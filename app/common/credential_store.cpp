#include "app/common/credential_store.h"

#include <qt6keychain/keychain.h>

namespace app {

namespace {

// Jobs have no parent: they finish (and delete themselves) even when the caller is gone, so a
// write started just before shut-down is not cut off half-way.
template <typename JobType>
JobType *newJob(const QString &key)
{
    auto *job = new JobType(QString::fromLatin1(CredentialStore::kServiceName));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// The connection goes with context: once it is gone, nobody is called.
template <typename Callback>
void whenFinished(QKeychain::Job *job, QObject *context, Callback onFinished)
{
    QObject::connect(job, &QKeychain::Job::finished, context, std::move(onFinished));
}

} // namespace

void CredentialStore::read(const QString &key, QObject *context, ReadDone done)
{
    auto *job = newJob<QKeychain::ReadPasswordJob>(key);
    whenFinished(job, context, [done = std::move(done)](QKeychain::Job *finished) {
        auto *reader = static_cast<QKeychain::ReadPasswordJob *>(finished);
        if (reader->error() == QKeychain::NoError)
            done(reader->textData(), {});
        else if (reader->error() == QKeychain::EntryNotFound)
            done(std::nullopt, {});
        else
            done(std::nullopt, reader->errorString());
    });
    job->start();
}

void CredentialStore::write(const QString &key, const QString &secret, QObject *context, Done done)
{
    auto *job = newJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(secret);
    whenFinished(job, context, [done = std::move(done)](QKeychain::Job *finished) {
        if (done)
            done(finished->error() == QKeychain::NoError ? QString() : finished->errorString());
    });
    job->start();
}

void CredentialStore::remove(const QString &key, QObject *context, Done done)
{
    auto *job = newJob<QKeychain::DeletePasswordJob>(key);
    whenFinished(job, context, [done = std::move(done)](QKeychain::Job *finished) {
        if (!done)
            return;
        const bool gone = finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound;
        done(gone ? QString() : finished->errorString());
    });
    job->start();
}

} // namespace app
