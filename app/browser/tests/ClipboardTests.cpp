/*
 * Puts URL lists and plain text on the application clipboard and checks how many entries
 * BrowserModel counts as local files, with file URLs counting and web links, ftp links and bare
 * text not.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "app/browser/BrowserModel.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(BrowserClipboard, OnlyFilesOfThisComputerCount) {
    struct Case {
        const char *what;
        QList<QUrl> urls;
        int count;
    };
    const Case cases[] = {
        {"files", {QUrl::fromLocalFile("/home/me/a.jpg"), QUrl::fromLocalFile("/home/me/b c.txt")}, 2},
        {"web links only", {QUrl("https://example.com/a.jpg"), QUrl("ftp://host/b")}, 0},
        {"a file among links", {QUrl("https://example.com/a.jpg"), QUrl::fromLocalFile("/tmp/x")}, 1},
        {"nothing", {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The clipboard takes ownership of the mime data, so nothing here deletes it.
        auto *data = new QMimeData;
        data->setUrls(c.urls);
        QGuiApplication::clipboard()->setMimeData(data);
        EXPECT_EQ(BrowserModel::clipboardFileCount(), c.count);
    }
    QGuiApplication::clipboard()->setText("/home/me/a.jpg");
    EXPECT_EQ(BrowserModel::clipboardFileCount(), 0) << "text that looks like a path is no file";
    // Leaves no text behind for later tests in the process.
    QGuiApplication::clipboard()->clear();
}
