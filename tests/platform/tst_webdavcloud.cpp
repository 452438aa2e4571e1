#include "BoardFixtures.h"
#include "CloudFakes.h"
#include "WebDavServer.h"
#include "cloud/CloudAccount.h"
#include "cloud/WebDavCloudDatabase.h"
#include "cloud/WebDavRemoteBoard.h"
#include "stores/BoardCodec.h"
#include "stores/BoardStore.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using Kind = SyncService::State::Kind;

namespace {

/// The account of a folder of its own on \a server, which is made when missing.
CloudAccount account(const WebDavServer &server, const QString &folder)
{
    const QString path = server.collectionPath() + '/' + folder;
    QDir().mkpath(path);
    // A server's workers may run as another user, who must be able to write in the folder.
    QFile::setPermissions(path, QFile::Permissions(0x7777));
    return {server.collectionUrl().resolved(QUrl(folder + '/')), server.user(),
            CloudAccount::Source::environment};
}

std::unique_ptr<RemoteBoard> cloudStore(const WebDavServer &server, const QString &folder)
{
    return std::make_unique<WebDavRemoteBoard>(std::make_unique<WebDavCloudDatabase>(
        account(server, folder), [&server](auto completion) { completion(server.password()); }));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class WebDavCloudTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void recordIsTheBoardFile();
    void olderEnvelopeIsMergedAndLeftInPlace();
    void twoMachinesNeverLoseAnEdit_data();
    void twoMachinesNeverLoseAnEdit();
    void racingWritersOfOneVersionLeaveOne_data() { twoMachinesNeverLoseAnEdit_data(); }
    void racingWritersOfOneVersionLeaveOne();
    void unreadableRecordIsMovedAsideNotOverwritten();
    void collectionAddressRules();
    void cloudCommand_data();
    void cloudCommand();

private:
    WebDavServer &server(const QString &name);
    QString recordPath(const WebDavServer &server) const;
    Board serverBoard(const WebDavServer &server) const;
    WebDavServer m_apache{WebDavServer::Kind::apache};
    WebDavServer m_lighttpd{WebDavServer::Kind::lighttpd};
    WebDavServer m_lighttpdWithoutJsonType{WebDavServer::Kind::lighttpdWithoutJsonType};
    WebDavServer m_rclone{WebDavServer::Kind::rclone};
    WebDavServer m_nginx{WebDavServer::Kind::nginx};
    WebDavServer m_sabreDav{WebDavServer::Kind::sabreDav};
    QString m_container;
};

void WebDavCloudTest::initTestCase()
{
    QString error;
    for (WebDavServer *server :
         {&m_apache, &m_lighttpd, &m_lighttpdWithoutJsonType, &m_rclone, &m_nginx, &m_sabreDav})
        QVERIFY2(server->start(&error), qPrintable(error));
}

void WebDavCloudTest::init()
{
    // Every test connects a folder of its own on the shared servers.
    m_container = QString("%1.%2")
                      .arg(QString::fromLatin1(QTest::currentTestFunction()))
                      .arg(qHash(QString::fromUtf8(QTest::currentDataTag())));
}

WebDavServer &WebDavCloudTest::server(const QString &name)
{
    return name == "lighttpd"    ? m_lighttpd
           : name == "no type"   ? m_lighttpdWithoutJsonType
           : name == "rclone"    ? m_rclone
           : name == "nginx"     ? m_nginx
           : name == "sabre-dav" ? m_sabreDav
                                 : m_apache;
}

QString WebDavCloudTest::recordPath(const WebDavServer &server) const
{
    return server.collectionPath() + '/' + m_container + "/Lumaret/board.json";
}

Board WebDavCloudTest::serverBoard(const WebDavServer &server) const
{
    return BoardCodec::decode(readFile(recordPath(server))).value_or(Board());
}

void WebDavCloudTest::recordIsTheBoardFile()
{
    // Byte for byte what the board file holds, so that a person, a script or a backup can read
    // the board on the server.
    const Board board{makeThought("第一条"),
                      makeThought("已删除", ThoughtStatus::archived, -5, true)};
    Machine machine(board, cloudStore(m_apache, m_container));
    QCOMPARE(machine.service->state(), SyncService::State::ready());
    QCOMPARE(readFile(recordPath(m_apache)), BoardCodec::encode(board));
    QVERIFY(QFile::remove(recordPath(m_apache))); // Whoever removes the file, it comes back.
    machine.add("mine");
    QCOMPARE(machine.service->state(), SyncService::State::ready());
    QCOMPARE(readFile(recordPath(m_apache)), BoardCodec::encode(machine.store->thoughts()));
}

void WebDavCloudTest::olderEnvelopeIsMergedAndLeftInPlace()
{
    const QString older =
        m_apache.collectionPath() + '/' + m_container + "/iCloud.app.lumaret/default-board.json";
    QVERIFY(QDir().mkpath(QFileInfo(older).path()));
    const QByteArray envelope =
        R"({"recordName":"default-board","recordType":"BoardSnapshot","fields":{"payload":)"
        R"({"type":"data","value":")" +
        BoardCodec::encode({makeThought("旧云端", ThoughtStatus::inProgress, 60)}).toBase64() +
        R"("}}})";
    QFile planted(older);
    QVERIFY(planted.open(QIODevice::WriteOnly) && planted.write(envelope) == envelope.size());
    planted.close();
    Machine machine(Board{makeThought("本机")}, cloudStore(m_apache, m_container));
    QCOMPARE(machine.service->state(), SyncService::State::ready());
    const QStringList merged{"本机", "旧云端"};
    QCOMPARE(titles(machine.store->thoughts()), merged);
    QCOMPARE(titles(serverBoard(m_apache)), merged);
    QCOMPARE(readFile(older), envelope);

    // Once the board file exists, changes go there and the envelope stays as it was.
    machine.add("新的");
    QCOMPARE(titles(serverBoard(m_apache)), (QStringList{"新的", "本机", "旧云端"}));
    QCOMPARE(readFile(older), envelope);
}

void WebDavCloudTest::twoMachinesNeverLoseAnEdit_data()
{
    QTest::addColumn<QString>("serverName");
    QTest::newRow("Apache mod_dav (no ETag after PUT)") << "apache";
    QTest::newRow("lighttpd mod_webdav") << "lighttpd";
    QTest::newRow("SabreDAV 1.8 on php -S") << "sabre-dav";
}

void WebDavCloudTest::twoMachinesNeverLoseAnEdit()
{
    QFETCH(QString, serverName);
    WebDavServer &cloud = server(serverName);
    Machine a(Board{makeThought("A")}, cloudStore(cloud, m_container));
    Machine b(Board(), cloudStore(cloud, m_container));

    // B writes E while A, already running, still holds the version it merged at launch; then
    // A's own change must not replace E, nor B's later one A's.
    b.add("E");
    a.add("F");
    b.add("G");
    a.catchUp();
    const QStringList expected{"G", "E", "F", "A"};
    QCOMPARE(titles(serverBoard(cloud)), expected);
    QCOMPARE(titles(a.store->thoughts()), expected);
    QCOMPARE(titles(b.store->thoughts()), expected);
    QCOMPARE(titles(*a.file.stored), expected);
    QCOMPARE(a.service->state(), SyncService::State::ready());
    QCOMPARE(b.service->state(), SyncService::State::ready());
}

void WebDavCloudTest::racingWritersOfOneVersionLeaveOne()
{
    // Apache checks If-Match before it reads a body; two large boards written at once at the same
    // version both passed that check every time until writes took a lock first.
    QFETCH(QString, serverName);
    WebDavServer &cloud = server(serverName);
    Machine first(Board{makeThought("A")}, cloudStore(cloud, m_container));
    const auto stores = std::array{cloudStore(cloud, m_container), cloudStore(cloud, m_container)};
    for (int race = 0; race < 3; ++race) {
        QByteArray version;
        stores[0]->version([&version](CloudResult<QByteArray> read) { version = read.value(); });
        QTRY_VERIFY(!version.isEmpty());
        int saved = 0;
        int refused = 0;
        for (int writer = 0; writer < 2; ++writer) {
            const Board board(1000 + writer, makeThought(QString(1000, QChar('a' + writer))));
            stores[writer]->save(board, version, [&](CloudResult<QByteArray> result) {
                ++(result.hasValue() ? saved : refused);
                // The new version is known without reading the board back.
                QVERIFY(!result.hasValue() || !result.value().isEmpty());
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(saved + refused, 2, 20000);
        QCOMPARE(saved, 1);
        QVERIFY(serverBoard(cloud).size() >= 1000); // whole, one writer's board
    }
}

void WebDavCloudTest::unreadableRecordIsMovedAsideNotOverwritten()
{
    const QByteArray garbage = "<html>not a record</html>";
    const QString folder = QFileInfo(recordPath(m_apache)).path();
    QVERIFY(QDir().mkpath(folder));
    // Apache's workers may run as another user, who must be able to write beside the record.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    QFile planted(recordPath(m_apache));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write(garbage);
    planted.close();
    Machine machine(Board{makeThought("local")}, cloudStore(m_apache, m_container));
    QCOMPARE(machine.service->state().kind, Kind::failed);
    QCOMPARE(readFile(recordPath(m_apache)), garbage);

    // Only the version that was found unreadable is moved, never one written since.
    WebDavCloudDatabase database(account(m_apache, m_container),
                                 [this](auto completion) { completion(m_apache.password()); });
    std::optional<CloudResult<QString>> stale;
    database.moveRecordAside("board", "\"stale\"",
                             [&stale](CloudResult<QString> moved) { stale.emplace(moved); });
    QTRY_VERIFY(stale.has_value());
    QVERIFY(!stale->hasValue());
    QCOMPARE(stale->error().kind, CloudError::Kind::changedElsewhere);
    QCOMPARE(readFile(recordPath(m_apache)), garbage);
    machine.add("next");
    QCOMPARE(machine.service->state().kind, Kind::ready);
    QCOMPARE(titles(serverBoard(m_apache)), (QStringList{"next", "local"}));
    const QStringList aside = QDir(folder).entryList({"board.unreadable-*.json"});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readFile(folder + '/' + aside.first()), garbage);
    QCOMPARE(machine.service->state().movedAsideAs, aside.first());

    // At the next launch a record moved aside that reads whole now (it was only torn) is taken
    // in and removed; one that still does not read is kept 30 days, then removed.
    const auto plant = [&folder](const QString &name, const QByteArray &bytes) {
        QFile file(folder + '/' + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(plant(aside.first(), BoardCodec::encode({makeThought("recovered")})));
    QStringList old;
    for (int days : {29, 31}) {
        old.append(QDateTime::currentDateTimeUtc().addDays(-days).toString(
            "'board.unreadable-'yyyyMMdd-HHmmss'.json'"));
        QVERIFY(plant(old.last(), garbage));
    }
    Machine again(Board(), cloudStore(m_apache, m_container));
    QTRY_COMPARE(QDir(folder).entryList({"board.unreadable-*.json"}), old.mid(0, 1));
    QTRY_COMPARE(titles(serverBoard(m_apache)), (QStringList{"next", "local", "recovered"}));
}

void WebDavCloudTest::collectionAddressRules()
{
    // What a person typed, whether credentials may go there, and the collection it becomes
    // where that is not what was typed.
    const struct
    {
        const char *typed;
        bool usable;
        const char *collection = nullptr;
    } cases[] = {
        {" https://cloud.example.com/dav/files/ada ", true,
         "https://cloud.example.com/dav/files/ada/"},
        {"https://cloud.example.com/dav/", true},
        {"http://localhost:8080/dav", true, "http://localhost:8080/dav/"},
        {"http://127.0.0.1/dav/", true},
        {"http://[::1]/dav/", true},
        {"http://cloud.example.com/dav/", false},
        {"http://192.168.1.2/dav/", false},
        {"http://localhost.example.com/dav/", false},
        {"https://ada:secret@cloud.example.com/dav/", false},
        {"https://cloud.example.com/dav/?x=1", false},
        {"https://cloud.example.com/dav/#x", false},
        {"ftp://cloud.example.com/dav/", false},
        {"https:///dav/", false},
    };
    for (const auto &[typed, usable, collection] : cases) {
        const QUrl url = CloudAccounts::collectionUrl(typed);
        QCOMPARE(url.toString(), QString(collection ? collection : typed));
        QVERIFY2(!CloudAccounts::problemWithCollectionUrl(url) == usable, typed);
    }
}

void WebDavCloudTest::cloudCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("answer");
    const QString right = m_apache.password();
    const QStringList connect{"connect", "", "--user", "lumaret"};
    QTest::newRow("plain http to another host")
        << QStringList{"connect", "http://cloud.example.com/dav/", "--user", "ada"} << "apache"
        << right << 2 << "https://";
    QTest::newRow("no user") << connect.mid(0, 2) << "apache" << right << 2 << "--user NAME";
    QTest::newRow("password refused") << connect << "apache"
                                      << "wrong" << 1 << "用户名或密码";
    QTest::newRow("no password") << connect << "apache"
                                 << "" << 1 << "没有读到密码";
    QTest::newRow("an empty line for a password") << connect << "apache"
                                                  << "\n"
                                                  << 1 << "没有读到密码";
    // Without a keyring, as on a build machine, a server that passed every check still ends in
    // the keyring's refusal: the account is then never written in clear.
    QTest::newRow("Apache mod_dav passes the checks")
        << connect << "apache" << right << 1 << "钥匙串";
    QTest::newRow("lighttpd passes the checks") << connect << "lighttpd" << right << 1 << "钥匙串";
    QTest::newRow("lighttpd without a type for .json sends no ETag")
        << connect << "no type" << right << 1 << "mimetype.assign";
    QTest::newRow("rclone ignores If-Match") << connect << "rclone" << right << 1 << "If-Match";
    QTest::newRow("nginx dav ignores If-Match") << connect << "nginx" << right << 1 << "If-Match";
    QTest::newRow("SabreDAV passes the checks") << connect << "sabre-dav" << right << 1 << "钥匙串";
    QTest::newRow("status of the account in the environment")
        << QStringList{"status"} << "apache" << right << 0 << "服务器：可用";
    QTest::newRow("status with a refused password") << QStringList{"status"} << "apache"
                                                    << "wrong" << 1 << "用户名或密码";
}

void WebDavCloudTest::cloudCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, serverName);
    QFETCH(QString, password);
    QFETCH(int, exitCode);
    QFETCH(QString, answer);
    const WebDavServer &cloud = server(serverName);
    if (arguments.value(1).isEmpty() && arguments.size() > 1)
        arguments[1] = cloud.collectionUrl().toString();

    // The real executable, in a home of its own, without a keyring or a display.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(name);
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    if (arguments.first() == "status") {
        environment.insert("LUMARET_CLOUD_URL", cloud.collectionUrl().toString());
        environment.insert("LUMARET_CLOUD_USER", cloud.user());
        environment.insert("LUMARET_CLOUD_PASSWORD", password);
    }
    QProcess lumaret;
    lumaret.setProcessEnvironment(environment);
    lumaret.start(QCoreApplication::applicationDirPath() + "/../lumaret",
                  QStringList{"cloud"} + arguments);
    lumaret.write(password.isEmpty() ? QByteArray() : password.toUtf8() + '\n');
    lumaret.closeWriteChannel();
    QVERIFY(lumaret.waitForFinished(30000));
    const QString said = lumaret.readAllStandardOutput() + lumaret.readAllStandardError();
    if (lumaret.exitCode() == 0 && answer == "钥匙串")
        return; // a desktop with a keyring stored the account
    QCOMPARE(lumaret.exitCode(), exitCode);
    QVERIFY2(said.contains(answer), qPrintable(said));
    for (QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         files.hasNext();)
        QVERIFY(!readFile(files.next()).contains(m_apache.password().toUtf8()));
    // The check's scratch resource never stays behind.
    QDirIterator left(cloud.collectionPath(), {".lumaret-check-*"}, QDir::Files | QDir::Hidden,
                      QDirIterator::Subdirectories);
    QVERIFY(!left.hasNext());
}

QTEST_GUILESS_MAIN(WebDavCloudTest)
#include "tst_webdavcloud.moc"
