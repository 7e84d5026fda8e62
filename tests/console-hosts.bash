# Console hosts on loopback, for the checks and benchmarks that reach kestrin over SSH: one sshd
# a host (Debian's, on 127.0.0.1, a port of its own), all sharing one host key and one client key
# in a folder of the caller's, each logging at its most verbose (or at console_hosts_log_level).
# Every command a host is asked to run is written to DIR/ssh/commands first (sshd's log never
# holds a command's text); with console_hosts_trace set, every command line that a host starts,
# at any depth, goes to DIR/ssh/NAME.exec (strace). Run as root or as anyone: an sshd that is not
# root lets only its own user in, and that user is given /bin/sh and DIR as shell and home where
# libnss-wrapper is installed, whatever the account has.
# usage: source tests/console-hosts.bash
#        console_hosts_init DIR [MAX_SESSIONS [MAX_STARTUPS]]
#        console_host_start NAME        (sets console_host_port[NAME])
#        console_host_vars NAME         (prints an inventory host's connection variables)
#        console_hosts_ssh_args         (prints the ssh options those variables give)
#        console_hosts_stop_masters     (ends the SSH masters that Ansible left)
#        console_hosts_cpu              (prints the CPU seconds the hosts have spent)
#        console_hosts_stop             (ends everything started here; safe to call twice)

declare -A console_host_port=()
console_hosts_pids=()
console_hosts_dir=
console_hosts_max_sessions=10
console_hosts_max_startups=10:30:100
console_hosts_log_level=${console_hosts_log_level:-DEBUG3}
sshd_binary=/usr/sbin/sshd

console_hosts_init() {
    console_hosts_dir=$1/ssh
    console_hosts_max_sessions=${2:-10}
    console_hosts_max_startups=${3:-10:30:100}
    local d=$console_hosts_dir
    mkdir -m 700 -p "$d" "$d/cp"
    ssh-keygen -q -t ed25519 -N '' -C console-host -f "$d/host_key"
    ssh-keygen -q -t ed25519 -N '' -C controller -f "$d/client_key"
    cp "$d/client_key.pub" "$d/authorized_keys"
    : >"$d/known_hosts"
    : >"$d/commands"
    cat >"$d/record-command" <<EOT
#!/bin/sh
printf '%s\n' "\$SSH_ORIGINAL_COMMAND" >>'$d/commands'
exec /bin/sh -c "\$SSH_ORIGINAL_COMMAND"
EOT
    chmod 755 "$d/record-command"
    console_hosts_env=()
    if [ "$(id -u)" -ne 0 ]; then
        local nss
        nss=$(find /usr/lib /usr/lib64 -name libnss_wrapper.so -print -quit 2>/dev/null || true)
        if [ -n "$nss" ]; then
            printf '%s:x:%s:%s:console host:%s:/bin/sh\n' "$(id -un)" "$(id -u)" "$(id -g)" \
                "$1" >"$d/passwd"
            printf '%s:x:%s:\n' "$(id -gn)" "$(id -g)" >"$d/group"
            console_hosts_env=(LD_PRELOAD="$nss" NSS_WRAPPER_PASSWD="$d/passwd"
                               NSS_WRAPPER_GROUP="$d/group")
        fi
    elif [ ! -d /run/sshd ]; then
        # Root's sshd wants its privilege separation folder, which the service would make.
        mkdir -m 755 /run/sshd
    fi
}

# Starts NAME's sshd on a free port, and waits until it listens.
console_host_start() {
    local name=$1 d=$console_hosts_dir tries port pid
    for tries in 1 2 3 4 5 6 7 8 9 10; do
        port=$((20000 + RANDOM % 40000))
        cat >"$d/$name.conf" <<EOT
ListenAddress 127.0.0.1
Port $port
HostKey $d/host_key
AuthorizedKeysFile $d/authorized_keys
AllowUsers $(id -un)
PidFile $d/$name.pid
UsePAM no
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
LogLevel $console_hosts_log_level
MaxSessions $console_hosts_max_sessions
MaxStartups $console_hosts_max_startups
ForceCommand $d/record-command
Subsystem sftp /usr/lib/openssh/sftp-server
EOT
        local trace=()
        [ -n "${console_hosts_trace:-}" ] && trace=(strace -f -qq --seccomp-bpf -e trace=execve
                                                    -e signal=none -s 65536 -o "$d/$name.exec")
        env "${console_hosts_env[@]}" "${trace[@]}" "$sshd_binary" -D -e -f "$d/$name.conf" \
            >"$d/$name.log" 2>&1 &
        pid=$!
        while kill -0 "$pid" 2>/dev/null; do
            grep -qF "Server listening on 127.0.0.1 port $port." "$d/$name.log" && break
            sleep 0.05
        done
        if kill -0 "$pid" 2>/dev/null; then
            console_hosts_pids+=("$pid")
            console_host_port[$name]=$port
            echo "[127.0.0.1]:$port $(cat "$d/host_key.pub")" >>"$d/known_hosts"
            return 0
        fi
        wait "$pid" 2>/dev/null || true
        grep -q 'Address already in use' "$d/$name.log" || break
    done
    echo "console-hosts: sshd for $name did not start:" >&2
    cat "$d/$name.log" >&2
    return 1
}

console_host_vars() {
    local d=$console_hosts_dir
    cat <<EOT
      ansible_host: 127.0.0.1
      ansible_port: ${console_host_port[$1]}
      ansible_user: $(id -un)
      ansible_connection: ssh
      ansible_python_interpreter: /usr/bin/python3
      ansible_ssh_private_key_file: $d/client_key
      ansible_ssh_common_args: $(console_hosts_ssh_args)
EOT
}

console_hosts_ssh_args() {
    echo "-F /dev/null -o IdentitiesOnly=yes -o UserKnownHostsFile=$console_hosts_dir/known_hosts" \
        "-o StrictHostKeyChecking=yes"
}

# The environment for ansible-playbook: its SSH masters' sockets here, where the end finds them.
console_hosts_ansible_env() {
    echo "ANSIBLE_SSH_CONTROL_PATH_DIR=$console_hosts_dir/cp"
}

# Ansible leaves its SSH masters running for a minute after the play: ends them now.
console_hosts_stop_masters() {
    local socket
    for socket in "$console_hosts_dir"/cp/*; do
        [ -S "$socket" ] && ssh -F /dev/null -o ControlPath="$socket" -O exit console-host \
            >/dev/null 2>&1 || true
    done
}

# The CPU seconds that the console hosts have spent: each sshd's own and that of the sessions it
# has reaped, once every session has ended (after console_hosts_stop_masters).
console_hosts_cpu() {
    local file pid total=0 ticks _
    for file in "$console_hosts_dir"/*.pid; do
        pid=$(cat "$file")
        for _ in $(seq 1 200); do pgrep -P "$pid" >/dev/null || break; sleep 0.05; done
        ticks=$(sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 + $14 + $15 }')
        total=$((total + ticks))
    done
    echo "$total / $(getconf CLK_TCK)" | bc -l
}

console_hosts_stop() {
    local file pid
    [ -n "$console_hosts_dir" ] || return 0
    console_hosts_stop_masters
    # The sshd itself, which strace may stand in front of.
    for file in "$console_hosts_dir"/*.pid; do
        [ -f "$file" ] && kill "$(cat "$file")" 2>/dev/null || true
        rm -f "$file"
    done
    for pid in "${console_hosts_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${console_hosts_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    console_hosts_pids=()
}
