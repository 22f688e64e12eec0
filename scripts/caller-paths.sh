# Sourced by the scripts before they move to the repository root: folders
# named in KP_*_DIR variables are taken from the caller's current folder, as
# path arguments are, and exported so that the scripts they start see the
# same folders.
while IFS= read -r kp_var; do
  if [ -n "${!kp_var}" ]; then
    export "$kp_var=$(realpath -m -- "${!kp_var}")"
  fi
done < <(compgen -v | grep -E '^KP_[A-Z_]*_DIR$' || true)
unset kp_var
