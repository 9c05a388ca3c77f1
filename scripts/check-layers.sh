#!/usr/bin/env bash
# Checks the layering of the subsystems, lowest first: common, platform, pvt,
# properties, flowsheet, methanol, configuration, optimisation, server,
# client, apps. Fails when a folder includes a header of a folder above it,
# or when a subsystem library in cmake/Subsystems.cmake names one above it.
# Usage: check-layers.sh [source root]
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
layers=(common platform pvt properties flowsheet methanol configuration optimisation server client apps)
status=0

rank_of() {
    local i
    for i in "${!layers[@]}"; do
        if [ "${layers[$i]}" = "$1" ]; then
            echo "$i"
            return
        fi
    done
    echo -1
}

for i in "${!layers[@]}"; do
    folder=${layers[$i]}
    [ -d "$root/$folder" ] || continue
    for ((j = i + 1; j < ${#layers[@]}; j++)); do
        above=${layers[$j]}
        hits=$(grep -rn --include='*.cpp' --include='*.hpp' --include='*.h' "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$above/" \
               "$root/$folder")
        if [ -n "$hits" ]; then
            echo "$folder/ includes $above/, which lies above it:"
            echo "$hits"
            status=1
        fi
    done
done

# orv_subsystem(<name> DEPENDS <targets...>), possibly over several lines.
subsystems=$(tr '\n' ' ' < "$root/cmake/Subsystems.cmake" | grep -o 'orv_subsystem([^)]*)')
while read -r call; do
    [ -n "$call" ] || continue
    words=$(echo "$call" | sed 's/orv_subsystem(//; s/)//')
    name=$(echo "$words" | awk '{print $1}')
    own=$(rank_of "$name")
    for word in $words; do
        case $word in
        orv_*)
            dependency=${word#orv_}
            if [ "$(rank_of "$dependency")" -ge "$own" ]; then
                echo "orv_$name depends on orv_$dependency, which is not below it"
                status=1
            fi
            ;;
        esac
    done
done <<< "$subsystems"

if [ "$status" -eq 0 ]; then echo "layers in order"; fi
exit "$status"
