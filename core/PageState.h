#pragma once

/** Which pages the editor shows over its main area, and whether the virtual
    keyboard is shown.

    One overlay page at a time (or none); above it one of the two modal pages
    (cassette save, missing samples) may be shown, the save page covering the
    missing-samples page. The setters report whether anything changed, so the
    caller tells its listeners.

    Thread contract: message thread only. */
class PageState
{
public:
    enum Page
    {
        noPage = 0,
        tapeEditorPage = 1,
        userFoldersPage = 2,
        outputAssignmentPage = 3,
        installedPacksPage = 5,
        downloadsPage = 6,
        cassetteSavePage = 7,
        missingSamplesPage = 8
    };

    static bool isOverlayPage (int page) noexcept;
    static bool isModalPage (int page) noexcept;

    /** The page on top: a shown modal page, else the overlay page. */
    int getTopPage() const noexcept;
    int getOverlayPage() const noexcept { return overlayPage; }
    bool isModalPageShown (int page) const noexcept { return modalPageShown && modalPage == page; }

    bool setOverlayPage (int page) noexcept;
    bool closeOverlayPage (int page) noexcept;
    bool showModalPage (int page) noexcept;
    bool closeModalPage (int page) noexcept;

    /** Closes the page on top: the save page, then missing samples, then the overlay. */
    bool dismissTopPage() noexcept;

    /** Closes the overlay page and any modal page at once. */
    void closeAllPages() noexcept;

    bool isVirtualKeyboardVisible() const noexcept { return virtualKeyboardVisible; }
    bool setVirtualKeyboardVisible (bool visible) noexcept;

private:
    int overlayPage = noPage;
    int modalPage = noPage;
    bool modalPageShown = false;
    bool virtualKeyboardVisible = false;
};
