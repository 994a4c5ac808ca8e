#!/bin/busybox sh
# The lane guest's init: a busybox system in the initramfs, the test program and
# its shared libraries in /lane. The console is the line to the host: raw, so that
# the host's answers are neither echoed nor edited.
/bin/busybox mkdir -p /proc /sys /dev /tmp
/bin/busybox mount -t devtmpfs dev /dev
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sys /sys
/bin/busybox stty raw -echo < /dev/console
cd /lane
. /lane/run.conf
# A boot on the USB adapter brings the modules of its driver stack, in load order.
for module in $LANE_MODULES; do
  /bin/busybox insmod "/lane/modules/$module.ko" || echo "lane init: cannot load $module" > /dev/console
done
export LANE_LINE LANE_USB_SERIAL
./lane_guest_tests --gtest_color=no --gtest_filter="$LANE_FILTER" < /dev/console > /dev/console 2>&1
echo "@@exit $?" > /dev/console
echo "@@poweroff" > /dev/console
/bin/busybox poweroff -f
