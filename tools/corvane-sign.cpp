// The maker's signing tool: signs status files and makes update files with the maker's
// Ed25519 key (a PEM file, e.g. from `openssl genpkey -algorithm ed25519`).
//   corvane-sign key KEY.pem                       the public key, as CORVANE_*_KEY takes it
//   corvane-sign status KEY.pem PAYLOAD.json       the signed status file
//   corvane-sign update KEY.pem FOLDER VERSION ARCH IDENTIFIER
//                                                  the update file of an installed app folder
#include "testsupport/app/TestSigner.h"
#include "testsupport/app/UpdateFileMaker.h"

#include <QFile>

#include <cstdio>
#include <exception>

namespace {

QByteArray contents(const char *path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("cannot read ") + path);
    return file.readAll();
}

int usage() {
    std::fputs("usage: corvane-sign key KEY.pem | status KEY.pem PAYLOAD.json | "
               "update KEY.pem FOLDER VERSION ARCH IDENTIFIER\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    using namespace corvane;
    const std::string command = argc > 2 ? argv[1] : "";
    try {
        QByteArray output;
        if (command == "key" && argc == 3) {
            output = TestSigner(contents(argv[2])).publicKey().toLatin1() + '\n';
        } else if (command == "status" && argc == 4) {
            output = TestSigner(contents(argv[2])).envelope(contents(argv[3]).trimmed()) + '\n';
        } else if (command == "update" && argc == 7) {
            const TestSigner signer(contents(argv[2]));
            const UpdateFileMaker maker(signer, QString::fromUtf8(argv[6]), QString::fromUtf8(argv[5]));
            output = maker.make(QString::fromUtf8(argv[4]), UpdateFileMaker::fromFolder(argv[3]));
        } else {
            return usage();
        }
        std::fwrite(output.constData(), 1, static_cast<size_t>(output.size()), stdout);
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "corvane-sign: %s\n", error.what());
        return 1;
    }
}
