#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace corvane {

class AppModel;

// Masks what would tell who sent a diagnostics package: the home folder, the user's
// names, the computer's name, the phones' serial numbers and nicknames, and every file
// name shown in curly quotes. Names are found as plain text, whatever their case.
class Redactor {
public:
    // Who the user is on this computer.
    struct Person {
        QString home;         // $HOME
        QString passwordHome; // the home folder of the password entry
        QString account;
        QString fullName; // the first comma field of the password entry's comment
        QString host;

        // The running user's, from the environment, the password entry and the host name.
        static Person current();
    };
    // What names an attached phone.
    struct Phone {
        QString serial;    // as the phone gives it over MTP
        QString usbSerial; // as its USB descriptor gives it
        std::optional<QString> nickname;
    };
    struct Pair {
        QString find;
        QString replacement;
        bool operator==(const Pair &) const = default;
    };

    Redactor(const Person &person, const std::vector<Phone> &phones);
    // The running user's names and the phones attached now.
    explicit Redactor(const AppModel &model);

    QString apply(QString text) const;
    // Longest text first; texts of one length in the order they were added.
    const std::vector<Pair> &pairs() const { return pairs_; }

private:
    void add(const QString &find, qsizetype minimum, const QString &replacement);

    std::vector<Pair> pairs_;
};

} // namespace corvane
