// Drives as mounted file systems, and which drive a folder lies on.
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/drives.h"

class DrivesTest : public QObject {
  Q_OBJECT

 private slots:
  void lies_on_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<bool>("on");
    QTest::newRow("the root holds everything") << "/home/user" << "/" << true;
    QTest::newRow("the root itself") << "/" << "/" << true;
    QTest::newRow("a mount point itself") << "/mnt/usb" << "/mnt/usb" << true;
    QTest::newRow("below a mount point") << "/mnt/usb/tiles" << "/mnt/usb" << true;
    QTest::newRow("a final separator changes nothing") << "/mnt/usb/" << "/mnt/usb" << true;
    QTest::newRow("a longer name is another folder") << "/mnt/usb2/tiles" << "/mnt/usb" << false;
    QTest::newRow("above a mount point") << "/mnt" << "/mnt/usb" << false;
    QTest::newRow("case counts") << "/Mnt/usb" << "/mnt/usb" << false;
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
    QTest::newRow("on the root file system") << "/home/user" << "/";
    QTest::newRow("on a mounted one") << "/mnt/usb/tiles" << "/mnt/usb";
    QTest::newRow("the deepest mount wins") << "/mnt/usb/inner/x" << "/mnt/usb/inner";
    QTest::newRow("beside a mount point") << "/mnt/usb2" << "/";
  }

  void drive_of() {
    QFETCH(QString, folder);
    QFETCH(QString, drive);
    const std::vector<std::string> drives = {"/", "/mnt/usb", "/mnt/usb/inner"};
    QCOMPARE(QString::fromStdString(ti::drive_of(folder.toStdString(), drives)), drive);
  }

  void separators_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("without");
    QTest::addColumn<QString>("with");
    QTest::newRow("root") << "/" << "/" << "/";
    QTest::newRow("folder") << "/a/b" << "/a/b" << "/a/b/";
    QTest::newRow("folder with separators") << "/a/b//" << "/a/b" << "/a/b/";
  }

  void separators() {
    QFETCH(QString, folder);
    QFETCH(QString, without);
    QFETCH(QString, with);
    QCOMPARE(QString::fromStdString(ti::without_final_separator(folder.toStdString())), without);
    QCOMPARE(QString::fromStdString(ti::with_final_separator(folder.toStdString())), with);
    QCOMPARE(ti::is_root(folder.toStdString()), folder == QLatin1String("/"));
  }

  void child_folder_puts_one_separator() {
    QCOMPARE(ti::child_folder("/", "tmp"), std::string("/tmp"));
    QCOMPARE(ti::child_folder("/mnt/usb", "tiles"), std::string("/mnt/usb/tiles"));
  }

  void pseudo_file_systems_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("pseudo");
    for (const char* type : {"proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "cgroup", "cgroup2",
                             "securityfs", "debugfs", "tracefs", "mqueue", "hugetlbfs", "autofs",
                             "bpf", "pstore", "configfs", "fusectl", "binfmt_misc"})
      QTest::newRow(type) << type << true;
    for (const char* type : {"ext4", "xfs", "btrfs", "vfat", "exfat", "ntfs3", "fuseblk", "nfs4",
                             "overlay", "iso9660"})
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
    QVERIFY(std::find(drives.begin(), drives.end(), "/") != drives.end());
    QVERIFY(std::is_sorted(drives.begin(), drives.end()));
    QVERIFY(std::adjacent_find(drives.begin(), drives.end()) == drives.end());
    for (const std::string& drive : drives) {
      QVERIFY2(std::filesystem::is_directory(drive), drive.c_str());
      QVERIFY2(drive != "/proc" && drive != "/sys" && drive != "/dev/pts", drive.c_str());
    }
    std::ifstream table("/proc/self/mounts");
    std::string line;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string device, point, type;
      fields >> device >> point >> type;
      if (ti::is_pseudo_file_system(type) && point != "/")
        QVERIFY2(std::find(drives.begin(), drives.end(), point) == drives.end(), point.c_str());
    }
  }

  void current_folder_round_trip() {
    const std::string before = ti::current_folder();
    ti::change_current_folder("/");
    QCOMPARE(ti::current_folder(), std::string("/"));
    QCOMPARE(ti::current_folder_on("/", {"/"}), std::string("/"));
    ti::change_current_folder(before);
    QCOMPARE(ti::current_folder(), before);
  }
};

QTEST_MAIN(DrivesTest)
#include "drives_test.moc"
