#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <filesystem>
#include <memory>

namespace corvane {

// One running copy of the program per user. The first start holds a lock file in the
// user's private runtime folder and listens on a local socket beside it; a later start
// finds the lock held, connects to that socket to ask the running copy to show its main
// window, and then ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(std::filesystem::path folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first start: the lock is ours and requests are heard from now
    // on. False when another copy runs; it has then been asked to show its window.
    bool claim();

signals:
    // A later start asked this copy to show its main window.
    void showRequested();

private:
    void answerLaterStart();

    const std::filesystem::path folder;
    QLockFile lock;
    std::unique_ptr<QLocalServer> server;
};

} // namespace corvane
