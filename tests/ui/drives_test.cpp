// Drives as mounted file systems, and which drive a folder lies on.
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_main.h"
#include "ui/drives.h"

#ifdef _WIN32
// Checks the path helpers and the drive listing of ui/drives.h, with one set of rows for Windows
// and another for other systems, since roots, separators and the weight of case differ. A slot
// with a matching _data slot runs once for each row, and QFETCH reads that row's columns by name.
// The path functions work on plain strings here, so the drives named in the rows need not exist.
// The last two slots use the real machine: one holds the drive list against the mount table, the
// other moves the process's current folder and puts it back.
constexpr char kRoot[] = "C:\\";
#else
constexpr char kRoot[] = "/";
#endif

// Declared in a .cpp file, the class needs its generated moc file included at the end; without
// that the meta-object that Qt Test reads the slots from is not linked in.
class DrivesTest : public QObject {
  Q_OBJECT

 private slots:
  void lies_on_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<bool>("on");
#ifdef _WIN32
    // Drive letters, held as their roots; a letter's case does not count.
    // clang-format off
    QTest::newRow("the root holds everything") << "C:\\Users\\user" << "C:\\" << true;
    QTest::newRow("the root itself") << "C:\\" << "C:\\" << true;
    QTest::newRow("a final separator changes nothing") << "D:\\tuiles\\" << "D:\\" << true;
    QTest::newRow("another letter is another drive") << "D:\\tuiles" << "C:\\" << false;
    QTest::newRow("case does not count") << "c:\\tuiles" << "C:\\" << true;
    // The folder is shorter than the root it lies on, so a plain prefix test would miss this one.
    QTest::newRow("the letter alone") << "C:" << "C:\\" << true;
#else
    QTest::newRow("the root holds everything") << "/home/user" << "/" << true;
    QTest::newRow("the root itself") << "/" << "/" << true;
    QTest::newRow("a mount point itself") << "/mnt/usb" << "/mnt/usb" << true;
    QTest::newRow("below a mount point") << "/mnt/usb/tiles" << "/mnt/usb" << true;
    QTest::newRow("a final separator changes nothing") << "/mnt/usb/" << "/mnt/usb" << true;
    // The text begins with "/mnt/usb" character for character; a match counts only if a separator
    // or the end of the folder follows it.
    QTest::newRow("a longer name is another folder") << "/mnt/usb2/tiles" << "/mnt/usb" << false;
    QTest::newRow("above a mount point") << "/mnt" << "/mnt/usb" << false;
    QTest::newRow("case counts") << "/Mnt/usb" << "/mnt/usb" << false;
#endif
    // clang-format on
  }

  void lies_on() {
    QFETCH(QString, folder);
    QFETCH(QString, drive);
    QFETCH(bool, on);
    QCOMPARE(ti::lies_on(folder.toStdString(), drive.toStdString()), on);
  }

  void drive_of_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("drive");
#ifdef _WIN32
    // clang-format off
    QTest::newRow("on its letter") << "D:\\tuiles\\a" << "D:\\";
    QTest::newRow("whatever the case") << "d:\\tuiles" << "D:\\";
    // Q: is not among the drives given, so the answer has to come from the folder itself.
    QTest::newRow("a letter not listed: its own root") << "Q:\\x" << "Q:\\";
#else
    QTest::newRow("on the root file system") << "/home/user" << "/";
    QTest::newRow("on a mounted one") << "/mnt/usb/tiles" << "/mnt/usb";
    // All three drives of the list hold this folder: "/", "/mnt/usb" and "/mnt/usb/inner". The
    // longest one has to win.
    QTest::newRow("the deepest mount wins") << "/mnt/usb/inner/x" << "/mnt/usb/inner";
    QTest::newRow("beside a mount point") << "/mnt/usb2" << "/";
#endif
    // clang-format on
  }

  void drive_of() {
    QFETCH(QString, folder);
    QFETCH(QString, drive);
#ifdef _WIN32
    const std::vector<std::string> drives = {"C:\\", "D:\\"};
#else
    // The shortest comes first, so a search that stopped at the first match would answer "/" for
    // every row.
    const std::vector<std::string> drives = {"/", "/mnt/usb", "/mnt/usb/inner"};
#endif
    QCOMPARE(QString::fromStdString(ti::drive_of(folder.toStdString(), drives)), drive);
  }

  void separators_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("without");
    QTest::addColumn<QString>("with");
#ifdef _WIN32
    // clang-format off
    QTest::newRow("root") << "C:\\" << "C:\\" << "C:\\";
    QTest::newRow("folder") << "C:\\a\\b" << "C:\\a\\b" << "C:\\a\\b\\";
    QTest::newRow("folder with separators") << "C:\\a\\b\\\\" << "C:\\a\\b" << "C:\\a\\b\\";
#else
    // A root is its own separator: taking it off would leave nothing, and adding one would give
    // "//".
    QTest::newRow("root") << "/" << "/" << "/";
    QTest::newRow("folder") << "/a/b" << "/a/b" << "/a/b/";
    QTest::newRow("folder with separators") << "/a/b//" << "/a/b" << "/a/b/";
#endif
    // clang-format on
  }

  void separators() {
    QFETCH(QString, folder);
    QFETCH(QString, without);
    QFETCH(QString, with);
    QCOMPARE(QString::fromStdString(ti::without_final_separator(folder.toStdString())), without);
    QCOMPARE(QString::fromStdString(ti::with_final_separator(folder.toStdString())), with);
    // The expected value comes from the row itself: true for the root row alone, false for "/a/b"
    // and "/a/b//".
    QCOMPARE(ti::is_root(folder.toStdString()), folder == QLatin1String(kRoot));
  }

  void child_folder_puts_one_separator() {
#ifdef _WIN32
    // The root already ends in a separator, so none is added; "D:\\a" on the next line gets one.
    QCOMPARE(ti::child_folder("C:\\", "tuiles"), std::string("C:\\tuiles"));
    QCOMPARE(ti::child_folder("D:\\a", "tuiles"), std::string("D:\\a\\tuiles"));
    // The checks below expect "/" as separator and must not run on Windows, hence the early
    // return.
    return;
#endif
    QCOMPARE(ti::child_folder("/", "tmp"), std::string("/tmp"));
    QCOMPARE(ti::child_folder("/mnt/usb", "tiles"), std::string("/mnt/usb/tiles"));
  }

  void pseudo_file_systems_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("pseudo");
    for (const char* type :
         {"proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "cgroup", "cgroup2", "securityfs", "debugfs",
          "tracefs", "mqueue", "hugetlbfs", "autofs", "bpf", "pstore", "configfs", "fusectl", "binfmt_misc"})
      QTest::newRow(type) << type << true;
    // These hold files of their own and must not be filtered out. The overlay type counts among
    // them, though no single device stands behind it.
    for (const char* type :
         {"ext4", "xfs", "btrfs", "vfat", "exfat", "ntfs3", "fuseblk", "nfs4", "overlay", "iso9660"})
      QTest::newRow(type) << type << false;
  }

  void pseudo_file_systems() {
    QFETCH(QString, type);
    QFETCH(bool, pseudo);
    QCOMPARE(ti::is_pseudo_file_system(type.toStdString()), pseudo);
  }

  // The machine's drives: the root among them, every one a folder, none of
  // the kernel's own file systems, in order.
  void system_drives() {
    const std::vector<std::string> drives = ti::system_drives();
#ifdef _WIN32
    // Letters in order, each its root ("C:\\"), the system's drive among them.
    QVERIFY(!drives.empty());
    QVERIFY(std::is_sorted(drives.begin(), drives.end()));
    for (const std::string& drive : drives) {
      // The size is tested first, so the character and the substring are read only from a string
      // of three characters.
      QVERIFY2(drive.size() == 3 && drive[0] >= 'A' && drive[0] <= 'Z' && drive.substr(1) == ":\\",
               drive.c_str());
      QCOMPARE(QString::fromStdString(ti::drive_label(drive)),
               QString::fromStdString(drive.substr(0, 2)).toLower());
    }
    QVERIFY(std::find(drives.begin(), drives.end(), "C:\\") != drives.end());
    return;
#endif
    QVERIFY(std::find(drives.begin(), drives.end(), "/") != drives.end());
    QVERIFY(std::is_sorted(drives.begin(), drives.end()));
    // adjacent_find sees only equal neighbours; the sort order checked just above brings equal
    // entries together, so this rules out every duplicate.
    QVERIFY(std::adjacent_find(drives.begin(), drives.end()) == drives.end());
    for (const std::string& drive : drives) {
      QVERIFY2(std::filesystem::is_directory(drive), drive.c_str());
      QVERIFY2(drive != "/proc" && drive != "/sys" && drive != "/dev/pts", drive.c_str());
    }
    // Where this table cannot be opened, getline fails at once and the loop checks nothing.
    std::ifstream table("/proc/self/mounts");
    std::string line;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string device, point, type;
      // The first three fields are enough: "proc /proc proc rw 0 0" gives the point "/proc" and
      // the type "proc". A blank inside a mount point is written as an escape in this table, so
      // splitting at blanks holds.
      fields >> device >> point >> type;
      // The root is let off, since it has to be listed whatever its type, for example when it is a
      // tmpfs.
      if (ti::is_pseudo_file_system(type) && point != "/")
        QVERIFY2(std::find(drives.begin(), drives.end(), point) == drives.end(), point.c_str());
    }
  }

  void current_folder_round_trip() {
    // The current folder belongs to the whole process, so it is kept here and put back at the end.
    const std::string before = ti::current_folder();
#ifdef _WIN32
    ti::change_current_folder("C:\\");
    QCOMPARE(ti::current_folder(), std::string("C:\\"));
    QCOMPARE(ti::current_folder_on("C:\\", {"C:\\"}), std::string("C:\\"));
    ti::change_current_folder(before);
    QCOMPARE(ti::current_folder(), before);
    return;
#endif
    ti::change_current_folder("/");
    QCOMPARE(ti::current_folder(), std::string("/"));
    QCOMPARE(ti::current_folder_on("/", {"/"}), std::string("/"));
    ti::change_current_folder(before);
    QCOMPARE(ti::current_folder(), before);
  }
};

TI_QTEST_MAIN(DrivesTest)
#include "drives_test.moc"
