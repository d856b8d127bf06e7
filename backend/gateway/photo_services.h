#pragma once

#include "backend/gateway/http.h"

#include <QHash>
#include <QString>
#include <vector>

namespace orvanta::backend {

class Gazetteer;

// The development stand-in of the public encyclopedia, knowledge base and media repository that
// destination covers are looked up in, under /photo-services/. It answers their query shapes from a
// small corpus: GeoNames cities with their real coordinates, each with an article, an English link,
// an item from Q900000001 up and three pictures the build renders (showing the city's name, by
// "Orvanta stand-in images", CC0), plus one refusal of each kind a client must skip. Nothing in it
// is a real photo, caption or credit.
class PhotoServices {
public:
    struct City {
        QString name;
        QString country;
        double latitude = 0;
        double longitude = 0;
        QString item; // Q900000001…
        QStringList files; // the rendered pictures, the first one the article's
    };
    struct Picture {
        QString file;
        QString caption;
        double latitude = 0;
        double longitude = 0;
        bool hasPoint = false;
        int width = 1600; // as the metadata declares it
        int height = 1000;
        QString license = QStringLiteral("CC0");
        bool plainHttp = false; // its scaled address is http
    };

    // The corpus of `cities` ("name|CC" lines) found in `gazetteer`; cities it lacks are left out.
    PhotoServices(const QByteArray& cities, const Gazetteer& gazetteer);
    // Over the compiled-in corpus and the GeoNames cities.
    static const PhotoServices& standIn();

    // `path` is what follows "/photo-services/"; `origin` is "https://host:port" of the gateway.
    HttpResponse handle(const HttpRequest& request, const QString& path, const QString& origin) const;

    const std::vector<City>& cities() const { return m_cities; }
    const std::vector<Picture>& pictures() const { return m_pictures; }

    static QString pictureFile(const QString& city, int index);

private:
    Json encyclopedia(const HttpRequest& request, const QString& edition) const;
    Json knowledgeBase(const HttpRequest& request) const;
    Json mediaRepository(const HttpRequest& request, const QString& origin) const;
    Json articlePage(const City& city, const QString& edition) const;
    Json filePage(const Picture& picture, const QString& origin, int width, bool withCoordinates) const;
    const Picture* picture(const QString& file) const;

    std::vector<City> m_cities;
    std::vector<Picture> m_pictures;
};

} // namespace orvanta::backend
