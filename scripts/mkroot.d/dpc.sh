# The defect-pixel table a module leaves the factory with: empty until the line's calibration
# writes its own (count 0, no entries).
fac="$QF_ROOT_DIR/qf/fac/dpc"
[ -e "$fac" ] || printf '\0\0\0\0' > "$fac"
