/*
 * Decides, without widgets or stored state, which view mode applies and which page the content
 * area shows.
 */
#include "app/ui/browser/BrowserContent.h"

namespace corvane {

BrowserViewMode effectiveMode(BrowserViewMode stored, bool hasSearchResults) {
    if (stored == BrowserViewMode::Case::columns && hasSearchResults)
        return BrowserViewMode::Case::list;
    return stored;
}

BrowserContent chooseContent(const BrowserContentState &state, BrowserViewMode mode) {
    // Once the folder has items, neither loading nor an error takes over the page.
    if (state.isLoading && !state.hasItems)
        return BrowserContent::loading;
    if (state.hasError && !state.hasItems)
        return BrowserContent::failed;
    if (state.hasDisplayed) {
        switch (mode.mode()) {
        case BrowserViewMode::Case::columns:
            return BrowserContent::columns;
        case BrowserViewMode::Case::list:
            return BrowserContent::list;
        case BrowserViewMode::Case::grid:
            return BrowserContent::grid;
        }
    }
    // Nothing is displayed from here on. Search results that exist but are empty count as a
    // search, even with an empty search text.
    if (!state.hasSearchResults && state.searchTextEmpty)
        return BrowserContent::emptyFolder;
    if (state.isSearching)
        return BrowserContent::searching;
    return BrowserContent::noResults;
}

} // namespace corvane
