" Filetypes of plotweave stories: definition files and aspect files.
autocmd BufNewFile,BufRead *.pvd setfiletype plotweave
autocmd BufNewFile,BufRead *.aspects setfiletype plotweaveaspects
