#pragma once

#include "app/ui/browser/BrowserViewMode.h"

namespace corvane {

// What the browser's content area shows, first match wins: the folder's own listing
// decides loading and failure, what is displayed decides the rest.
enum class BrowserContent { loading, failed, columns, list, grid, emptyFolder, searching, noResults };

struct BrowserContentState {
    bool isLoading = false;
    bool hasError = false;
    bool hasItems = false;     // the folder's own listing
    bool hasDisplayed = false; // what the views would show
    bool hasSearchResults = false;
    bool searchTextEmpty = true;
    bool isSearching = false;
};

// The stored mode, except that subfolder search results are shown as a list while the
// setting is columns.
BrowserViewMode effectiveMode(BrowserViewMode stored, bool hasSearchResults);
BrowserContent chooseContent(const BrowserContentState &state, BrowserViewMode mode);

} // namespace corvane
