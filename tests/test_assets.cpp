// The committed assets are exactly what the seeded generator makes, so anyone can tune and
// regenerate them.
// SPDX-License-Identifier: MIT
#include <QImage>
#include <QtTest>

#include "Cues.h"

class TestAssets : public QObject {
    Q_OBJECT
private slots:
    void generatorReproducesCommittedAssets() {
        const QString source = qEnvironmentVariable("QUORREL_SOURCE_DIR") + "/assets";
        QTemporaryDir out;
        QProcess gen;
        gen.start(qEnvironmentVariable("QUORREL_MAKE_ASSETS"), {out.path()});
        QVERIFY(gen.waitForFinished(60000));
        QCOMPARE(gen.exitCode(), 0);
        QDirIterator it(out.path(), QDir::Files, QDirIterator::Subdirectories);
        int compared = 0;
        while (it.hasNext()) {
            const QString made = it.next();
            const QString rel = QDir(out.path()).relativeFilePath(made);
            const QString committed = source + "/" + rel;
            QVERIFY2(QFile::exists(committed), qPrintable(rel + " is not committed"));
            if (rel.endsWith(".png")) {
                // Compare pixels, not bytes: the PNG encoder may pack the same picture differently.
                const QImage a(made), b(committed);
                QCOMPARE(a.size(), b.size());
                QVERIFY2(a.convertToFormat(QImage::Format_ARGB32) ==
                             b.convertToFormat(QImage::Format_ARGB32),
                         qPrintable(rel));
            } else {
                QFile fa(made), fb(committed);
                QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
                QVERIFY2(fa.readAll() == fb.readAll(), qPrintable(rel));
            }
            ++compared;
        }
        // 4 pictures, 7 icon sizes, every cue and the default sound.
        QCOMPARE(compared, 4 + 7 + int(quorrel::CueCount) + 1);
    }
};

QTEST_GUILESS_MAIN(TestAssets)
#include "test_assets.moc"
