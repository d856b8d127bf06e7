# Precompiled headers. Most of a source file's compile time goes into the library headers it
# includes (Qt, QCoro, nlohmann json, GoogleTest), so they are parsed once per kind of compilation
# and every source file of that kind loads the result. Clang accepts a precompiled header only from
# a compilation with the same optimisation and the same position independence, so each kind has a
# host target of its own that builds the header and that the others reuse:
#   CORE  libraries that need Qt Core only (position independent, the build type's optimisation)
#   DATA  libraries with images and networking but no widgets (same settings as CORE)
#   GUI   libraries with widgets, painting and networking (same settings as CORE)
#   TEST  test programs (position-independent executables, built without optimisation)
# A target joins with orvanta_use_precompiled_headers(<target> CORE|GUI|TEST).

option(ORVANTA_PRECOMPILED_HEADERS "Precompile the heavy library headers" ON)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Concurrent)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)

# Only headers every kind of target can read: standard, Qt, QCoro and nlohmann json. Project
# headers stay out: they change often, and a change would rebuild every source file.
set(orvanta_pch_core_headers
  <algorithm> <deque> <functional> <map> <memory> <optional> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDate> <QDateTime> <QDir> <QFile> <QHash> <QList>
  <QLoggingCategory> <QObject> <QPointer> <QRegularExpression> <QSet> <QString> <QStringList>
  <QTimer> <QUrl> <QUrlQuery> <QUuid> <QVariant>
  <QCoroTask> <nlohmann/json.hpp>)
set(orvanta_pch_data_headers ${orvanta_pch_core_headers}
  <QColor> <QImage> <QNetworkReply> <QNetworkRequest>)
set(orvanta_pch_gui_headers ${orvanta_pch_core_headers}
  <QApplication> <QBoxLayout> <QColor> <QEvent> <QFont> <QHBoxLayout> <QKeyEvent> <QLabel>
  <QMouseEvent> <QPainter> <QPainterPath> <QPushButton> <QToolButton> <QVBoxLayout> <QWidget>
  <QNetworkReply> <QNetworkRequest>)
set(orvanta_pch_test_headers ${orvanta_pch_gui_headers} <gtest/gtest.h> <gmock/gmock.h>)

set(orvanta_pch_host_source "${CMAKE_CURRENT_LIST_DIR}/pch/pch_host.cpp")

if(ORVANTA_PRECOMPILED_HEADERS)
  add_library(orvanta_pch_core OBJECT ${orvanta_pch_host_source})
  target_link_libraries(orvanta_pch_core PRIVATE Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
  target_precompile_headers(orvanta_pch_core PRIVATE ${orvanta_pch_core_headers})

  add_library(orvanta_pch_data OBJECT ${orvanta_pch_host_source})
  target_link_libraries(orvanta_pch_data PRIVATE Qt6::Core Qt6::Gui Qt6::Network
    QCoro6::Core QCoro6::Network nlohmann_json::nlohmann_json)
  target_precompile_headers(orvanta_pch_data PRIVATE ${orvanta_pch_data_headers})

  add_library(orvanta_pch_gui OBJECT ${orvanta_pch_host_source})
  target_link_libraries(orvanta_pch_gui PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network
    QCoro6::Core QCoro6::Network nlohmann_json::nlohmann_json)
  target_precompile_headers(orvanta_pch_gui PRIVATE ${orvanta_pch_gui_headers})

  # An executable, because executables are built position-independent rather than as shared code.
  find_package(GTest REQUIRED)
  add_executable(orvanta_pch_test ${orvanta_pch_host_source})
  target_compile_definitions(orvanta_pch_test PRIVATE ORVANTA_PCH_HOST_MAIN=1)
  target_compile_options(orvanta_pch_test PRIVATE -O0)
  target_link_libraries(orvanta_pch_test PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network
    QCoro6::Core QCoro6::Network nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
  target_precompile_headers(orvanta_pch_test PRIVATE ${orvanta_pch_test_headers})
endif()

function(orvanta_use_precompiled_headers target kind)
  if(NOT ORVANTA_PRECOMPILED_HEADERS)
    return()
  endif()
  string(TOLOWER "${kind}" kind)
  target_precompile_headers(${target} REUSE_FROM orvanta_pch_${kind})
endfunction()
