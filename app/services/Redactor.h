#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace corvane {

class AppModel;

// Masks what would tell who sent a diagnostics package: the home folder, the user's
// names, the computer's name, the phones' serial numbers and nicknames, the names of the
// files the report lists transfers of, and every file name shown in curly quotes. Names
// are found as plain text, whatever their case; a file's name only where it stands whole,
// not inside a longer word.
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
        bool wholeName = false; // not where a letter or digit stands right before or after it
        bool operator==(const Pair &) const = default;
    };

    Redactor(const Person &person, const std::vector<Phone> &phones,
             const std::vector<QString> &fileNames = {});
    // The running user's names, the phones attached now and the files of the transfers the
    // report lists.
    explicit Redactor(const AppModel &model);

    QString apply(QString text) const;
    // Longest text first; texts of one length in the order they were added.
    const std::vector<Pair> &pairs() const { return pairs_; }

private:
    void add(const QString &find, qsizetype minimum, const QString &replacement, bool wholeName = false);

    std::vector<Pair> pairs_;
};

} // namespace corvane
