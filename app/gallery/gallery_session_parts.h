#pragma once

// What the files of `GallerySession` share among themselves; nothing else includes it.

#include <QLoggingCategory>
#include <QString>

namespace orvanta {

Q_DECLARE_LOGGING_CATEGORY(lcGallerySession)

namespace gallery_session_parts {

// The activity journal's kind and detail of an analysis.
inline const QString kImport = QStringLiteral("import");
inline const QString kAnalysisDetail = QStringLiteral("gallery_analysis");

} // namespace gallery_session_parts

} // namespace orvanta
