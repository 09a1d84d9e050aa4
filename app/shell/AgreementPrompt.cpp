/*
 * Builds the wording of the terms dialog from the first-launch flag, the list of pending documents
 * and what LicenseAgreement reports about each document. title() and request() test their cases in
 * the same order, first launch, then a new privacy policy, then changed terms, so the two lines
 * agree with each other. The stored privacy version is asked for on each call, not kept in the
 * prompt.
 */
#include "app/shell/AgreementPrompt.h"

#include "app/platform/AppInfo.h"

namespace corvane {

using LicenseAgreement::Kind;

bool AgreementPrompt::newToPrivacy() const {
    // Privacy has to be the only pending document: with the license pending as well, this is false
    // and title() says that both have changed. A stored version of 0 stands for no agreement so
    // far.
    return pending == std::vector<Kind>{Kind::privacy} && LicenseAgreement::storedVersion(Kind::privacy) == 0;
}

QString AgreementPrompt::title() const {
    if (firstLaunch)
        return QStringLiteral("Corvane License Agreement and Privacy Policy");
    if (newToPrivacy())
        return QStringLiteral("Corvane Privacy Policy");
    if (pending.size() > 1)
        return QStringLiteral("The License Agreement and Privacy Policy have changed");
    // Calling front() on an empty vector is undefined, so an empty list falls back to the license.
    const Kind kind = pending.empty() ? Kind::license : pending.front();
    return QStringLiteral("The ") + LicenseAgreement::displayName(kind) + QStringLiteral(" has changed");
}

QString AgreementPrompt::request() const {
    if (firstLaunch)
        return QStringLiteral(
            "To use Corvane, please read and agree to the license agreement and the privacy policy.");
    if (newToPrivacy())
        return QStringLiteral("To keep using Corvane, please read and agree to the privacy policy.");
    return QStringLiteral("To keep using Corvane, please read and agree to the new version.");
}

std::optional<QString> AgreementPrompt::summary() const {
    if (!firstLaunch)
        return std::nullopt;
    return QStringLiteral(
               "In short: Corvane never receives your files, and copying, syncing and deleting change "
               "real data, so keep a backup of anything important. To the extent the law allows, our "
               "liability is limited to what you paid; your rights as a consumer are not affected. The "
               "app sends nothing about you, your computer or your phone: it checks ") +
           AppInfo::siteName() +
           QStringLiteral(" for new versions and downloads them, unless you turn that off.");
}

QString AgreementPrompt::heading(Kind kind) const {
    QString text = LicenseAgreement::displayName(kind) + QStringLiteral(", version ") +
                   QString::number(LicenseAgreement::requiredVersion(kind));
    // Without a date the heading simply ends after the version number.
    if (const std::optional<QString> date = LicenseAgreement::longDate(LicenseAgreement::effective(kind)))
        text += QStringLiteral(", effective ") + *date;
    return text;
}

QString AgreementPrompt::changes(Kind kind) const {
    QString text;
    // Unlike newToPrivacy(), this doesn't look at the pending list, so the introduction also
    // appears when both documents are shown.
    if (kind == Kind::privacy && LicenseAgreement::storedVersion(Kind::privacy) == 0)
        text = QStringLiteral("What Corvane and ") + AppInfo::siteName() +
               QStringLiteral(" do with personal data. ");
    return text + LicenseAgreement::changes(kind).value_or(QStringLiteral("Read it to see what changed."));
}

QString AgreementPrompt::readButtonTitle(Kind kind) {
    return kind == Kind::license ? QStringLiteral("Read Agreement") : QStringLiteral("Read Privacy Policy");
}

} // namespace corvane
