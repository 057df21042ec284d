/*
 * Keeps the editor's page stack as plain fields: one overlay page slot, one modal page slot with a
 * shown flag, and the keyboard flag. Each setter and closer checks its argument against the
 * current state and returns true only when a field changed.
 */
#include "PageState.h"

bool PageState::isOverlayPage (int page) noexcept
{
    // noPage counts as an overlay page, so setOverlayPage (noPage) closes a shown overlay.
    return page == noPage || page == tapeEditorPage || page == userFoldersPage || page == outputAssignmentPage || page == installedPacksPage || page == downloadsPage;
}

bool PageState::isModalPage (int page) noexcept
{
    return page == cassetteSavePage || page == missingSamplesPage;
}

int PageState::getTopPage() const noexcept
{
    // The save page covers the missing-samples page, which covers the overlay page.
    if (isModalPageShown (cassetteSavePage))
        return cassetteSavePage;

    if (isModalPageShown (missingSamplesPage))
        return missingSamplesPage;

    return overlayPage;
}

bool PageState::setOverlayPage (int page) noexcept
{
    if (page == overlayPage || !isOverlayPage (page))
        return false;

    overlayPage = page;
    return true;
}

bool PageState::closeOverlayPage (int page) noexcept
{
    if (page == noPage || page != overlayPage)
        return false;

    overlayPage = noPage;
    return true;
}

bool PageState::showModalPage (int page) noexcept
{
    // There is one modal slot, so showing one modal page while the other is shown replaces it.
    if (!isModalPage (page) || isModalPageShown (page))
        return false;

    modalPage = page;
    modalPageShown = true;
    return true;
}

bool PageState::closeModalPage (int page) noexcept
{
    if (!isModalPageShown (page))
        return false;

    modalPageShown = false;
    return true;
}

bool PageState::dismissTopPage() noexcept
{
    if (modalPageShown)
    {
        modalPageShown = false;
        return true;
    }

    // With no modal page shown this closes the overlay, and it returns false when none is open.
    return closeOverlayPage (overlayPage);
}

void PageState::closeAllPages() noexcept
{
    overlayPage = noPage;
    modalPageShown = false;
}

bool PageState::setVirtualKeyboardVisible (bool visible) noexcept
{
    if (visible == virtualKeyboardVisible)
        return false;

    virtualKeyboardVisible = visible;
    return true;
}
