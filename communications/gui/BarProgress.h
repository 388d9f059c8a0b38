#pragma once

#include "communications/TransmissionFile.h"

#include <QPointer>
#include <QProgressBar>

// The communication window's progress bar as the long runs of the window (file creation, copy) see it.
class BarProgress final : public TransmissionProgress
{
public:
    explicit BarProgress(QProgressBar *bar) : m_bar(bar)
    {
        if (m_bar) {
            m_format = m_bar->format();
            m_textVisible = m_bar->isTextVisible();
        }
    }
    // The bar shows the plain percentage again once the run is over.
    ~BarProgress() override
    {
        if (m_bar) {
            m_bar->setFormat(m_format);
            m_bar->setTextVisible(m_textVisible);
        }
    }
    BarProgress(const BarProgress &) = delete;
    BarProgress &operator=(const BarProgress &) = delete;
    void setMaximum(int maximum) override
    {
        if (m_bar)
            m_bar->setMaximum(maximum);
    }
    void setValue(int value) override
    {
        if (m_bar)
            m_bar->setValue(value);
    }

    void setStep(const QString &step) override
    {
        if (m_bar) {
            m_bar->setFormat(step + QStringLiteral(": %p%"));
            m_bar->setTextVisible(true);
        }
    }

private:
    QPointer<QProgressBar> m_bar;
    QString m_format;
    bool m_textVisible = true;
};
