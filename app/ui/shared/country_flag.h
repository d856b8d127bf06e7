#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace orvanta {

// The flag of a country code, 36 by 27 with corners of radius 3, or a globe icon when there is no
// flag for it. Screen readers skip it.
class CountryFlag : public QWidget {
    Q_OBJECT
public:
    explicit CountryFlag(const QString& countryCode, QWidget* parent = nullptr);

    // Where flag images are looked up: "<asset folder>/countries/<code>.png" first, then the flags
    // folder of the system's flag package. Set once by the application root.
    static void setAssetFolder(const QString& folder);
    static QString systemFlagFolder();
    // The lower-case file code of a country text, normalised as `countryCode` does, then
    // lower-cased; empty when it is not two letters.
    static QString flagCode(const QString& country);
    // The image file of a country's flag, or empty when there is none.
    static QString flagPath(const QString& country);

    bool showsGlobe() const { return m_flag.isNull(); }
    QSize sizeHint() const override { return { 36, 27 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_flag;
};

} // namespace orvanta
