#include "PlatformServices.h"
#include "cloud/CloudAccount.h"
#include "cloud/CloudKitSyncAccess.h"
#include "services/CloudKitThoughtSyncing.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class CloudAccessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void entitlementProbeChecksExactKeysAndValues_data();
    void entitlementProbeChecksExactKeysAndValues();
    void credentialsTravelOnlyOverHttpsOrLoopback_data();
    void credentialsTravelOnlyOverHttpsOrLoopback();
    void collectionUrlEndsWithSlash();
    void accountComesFromEnvironmentBeforeSettings();

private:
    QTemporaryDir m_config;
};

void CloudAccessTest::initTestCase()
{
    // The stored account must never be read from or written to the real configuration folder.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
}

void CloudAccessTest::cleanup()
{
    for (const char *name : {"LUMARET_CLOUD_URL", "LUMARET_CLOUD_USER", "LUMARET_CLOUD_PASSWORD"})
        qunsetenv(name);
    QSettings(QStringLiteral("Lumaret"), QStringLiteral("Lumaret")).remove(QStringLiteral("cloud"));
}

void CloudAccessTest::entitlementProbeChecksExactKeysAndValues_data()
{
    QTest::addColumn<QByteArray>("entitlements");
    QTest::addColumn<bool>("granted");

    const auto document = [](const QByteArray &services, const QByteArray &containers) {
        QByteArray json = "{";
        if (!services.isNull())
            json += "\"com.apple.developer.icloud-services\":" + services;
        if (!services.isNull() && !containers.isNull())
            json += ',';
        if (!containers.isNull())
            json += "\"com.apple.developer.icloud-container-identifiers\":" + containers;
        return json + '}';
    };
    const QByteArray ours = R"(["iCloud.app.lumaret"])";

    QTest::newRow("CloudKit for our container") << document(R"(["CloudKit"])", ours) << true;
    QTest::newRow("anonymous CloudKit among others")
        << document(R"(["CloudDocuments","CloudKit-Anonymous"])", ours) << true;
    QTest::newRow("only other services") << document(R"(["CloudDocuments"])", ours) << false;
    QTest::newRow("service compared case-sensitively")
        << document(R"(["cloudkit"])", ours) << false;
    QTest::newRow("services not an array") << document(R"("CloudKit")", ours) << false;
    QTest::newRow("services with a non-string") << document(R"(["CloudKit",1])", ours) << false;
    QTest::newRow("no services") << document(QByteArray(), ours) << false;
    QTest::newRow("no containers") << document(R"(["CloudKit"])", QByteArray()) << false;
    QTest::newRow("only other containers")
        << document(R"(["CloudKit"])", R"(["iCloud.app.other","icloud.app.lumaret"])") << false;
    QTest::newRow("containers with a non-string")
        << document(R"(["CloudKit"])", R"(["iCloud.app.lumaret",null])") << false;
    QTest::newRow("empty document") << QByteArray() << false;
    QTest::newRow("not JSON") << QByteArray("CloudKit iCloud.app.lumaret") << false;
    QTest::newRow("array instead of object") << QByteArray(R"(["CloudKit"])") << false;
}

void CloudAccessTest::entitlementProbeChecksExactKeysAndValues()
{
    QFETCH(QByteArray, entitlements);
    QFETCH(bool, granted);
    QCOMPARE(CloudKitSyncAccess::hasCloudKitEntitlement(entitlements,
                                                        QStringLiteral("iCloud.app.lumaret")),
             granted);
}

void CloudAccessTest::credentialsTravelOnlyOverHttpsOrLoopback_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("usable");

    QTest::newRow("https Nextcloud")
        << QStringLiteral("https://cloud.example.com/remote.php/dav/files/NAME/") << true;
    QTest::newRow("user name outside ASCII")
        << QStringLiteral("https://cloud.example.com/remote.php/dav/files/张三/") << true;
    QTest::newRow("http to 127.0.0.1") << QStringLiteral("http://127.0.0.1:8080/dav/") << true;
    QTest::newRow("http to localhost") << QStringLiteral("http://localhost/dav/") << true;
    QTest::newRow("http to ::1") << QStringLiteral("http://[::1]:8080/dav/") << true;
    QTest::newRow("http to another host")
        << QStringLiteral("http://cloud.example.com/dav/") << false;
    QTest::newRow("http to a name that starts like loopback")
        << QStringLiteral("http://127.0.0.1.example.com/dav/") << false;
    QTest::newRow("http to a LAN address") << QStringLiteral("http://192.168.1.10/dav/") << false;
    QTest::newRow("other scheme") << QStringLiteral("ftp://cloud.example.com/dav/") << false;
    QTest::newRow("credentials in the address")
        << QStringLiteral("https://ada:secret@cloud.example.com/dav/") << false;
    QTest::newRow("query") << QStringLiteral("https://cloud.example.com/dav/?x=1") << false;
    QTest::newRow("no host") << QStringLiteral("dav/files/") << false;
}

void CloudAccessTest::credentialsTravelOnlyOverHttpsOrLoopback()
{
    QFETCH(QString, url);
    QFETCH(bool, usable);

    const std::optional<QString> problem =
        CloudAccounts::problemWithCollectionUrl(CloudAccounts::collectionUrl(url));
    QCOMPARE(!problem.has_value(), usable);
    if (problem)
        QVERIFY(!problem->isEmpty());
}

void CloudAccessTest::collectionUrlEndsWithSlash()
{
    QCOMPARE(CloudAccounts::collectionUrl(
                 QStringLiteral(" https://cloud.example.com/remote.php/dav/files/ada ")),
             QUrl(QStringLiteral("https://cloud.example.com/remote.php/dav/files/ada/")));
    QCOMPARE(CloudAccounts::collectionUrl(QStringLiteral("https://cloud.example.com")),
             QUrl(QStringLiteral("https://cloud.example.com/")));
}

void CloudAccessTest::accountComesFromEnvironmentBeforeSettings()
{
    QVERIFY(!CloudAccounts::configured());
    QVERIFY(!makeDefaultCloudStore());

    QSettings stored(QStringLiteral("Lumaret"), QStringLiteral("Lumaret"));
    stored.setValue(QStringLiteral("cloud/url"), QStringLiteral("https://stored.example.com/dav/"));
    stored.setValue(QStringLiteral("cloud/user"), QStringLiteral("stored"));
    stored.sync();
    std::optional<CloudAccount> account = CloudAccounts::configured();
    QVERIFY(account);
    QCOMPARE(account->source, CloudAccount::Source::settings);
    QCOMPARE(account->user, QStringLiteral("stored"));

    qputenv("LUMARET_CLOUD_URL", "https://env.example.com/dav");
    qputenv("LUMARET_CLOUD_USER", "env");
    qputenv("LUMARET_CLOUD_PASSWORD", "secret");
    account = CloudAccounts::configured();
    QVERIFY(account);
    QCOMPARE(account->source, CloudAccount::Source::environment);
    QCOMPARE(account->collectionUrl, QUrl(QStringLiteral("https://env.example.com/dav/")));
    QCOMPARE(account->user, QStringLiteral("env"));

    std::optional<CloudResult<QString>> password;
    CloudAccounts::passwordSource (*account)(
        [&](CloudResult<QString> answer) { password.emplace(answer); });
    QTRY_VERIFY(password);
    QCOMPARE(password->value(), QStringLiteral("secret"));

    // The build carries the entitlements unless it was configured without them.
    QCOMPARE(makeDefaultCloudStore() != nullptr, CloudKitSyncAccess::hasCloudKitEntitlement());
}

QTEST_GUILESS_MAIN(CloudAccessTest)
#include "tst_cloudaccess.moc"
