#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace corvane {

// The texts of the Free Up Space sheet, as functions of what they show.
namespace FreeUpSpaceSheetTexts {

QString header(const QString &phone);
// "1 year" for 365, "6 months" for 180, otherwise the days.
QString keepLabel(int days);
QString keepChoice(int days);
// The delete button: "Delete" with nothing chosen, else "Delete N files…".
QString deleteTitle(std::size_t chosen);
QString deleteQuestion(std::size_t chosen, const QString &phone);
QString deleteMessage(std::uint64_t bytes);
QString scanning(long long checked);
QString nothingBackedUp();
QString nothingToFree(int keepDays);
// A group's file count and bytes.
QString groupDetail(std::size_t files, std::uint64_t bytes);
QString unreachable(const std::vector<QString> &tools);
QString warning();
QString deleting(int deleted, std::size_t total);
// The outcome of a finished deletion.
QString result(int deleted, std::uint64_t bytes, int kept);

} // namespace FreeUpSpaceSheetTexts

} // namespace corvane
