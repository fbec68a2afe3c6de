" Buffer settings for plotweave definition files. A line that starts with a
" number sign is a header, so there is no comment leader: without this, a new
" line after a header would start with another number sign.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1

setlocal comments= commentstring=
let b:undo_ftplugin = 'setlocal comments< commentstring<'
