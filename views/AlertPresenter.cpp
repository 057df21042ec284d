/*
 * Shows an alert in JUCE's asynchronous alert windows and passes the result to the caller's
 * answer. getDefault returns one presenter, made on first use and shared for the life of the
 * program.
 */
#include "AlertPresenter.h"

void AlertPresenter::present (const Alert& alert, Answer answer)
{
    auto* callback = juce::ModalCallbackFunction::create ([answer = std::move (answer)] (int result)
                                                          { if (answer) answer (result); });

    // Two or more labels give an OK/Cancel box built from the first two; any further labels are
    // not shown.
    if (alert.buttons.size() >= 2)
        juce::AlertWindow::showOkCancelBox (alert.icon, alert.title, alert.message, alert.buttons[0], alert.buttons[1],
                                            nullptr, callback);
    else
        juce::AlertWindow::showMessageBoxAsync (alert.icon, alert.title, alert.message, alert.buttons[0], nullptr,
                                                callback);
}

AlertPresenter& AlertPresenter::getDefault()
{
    static AlertPresenter presenter;
    return presenter;
}
