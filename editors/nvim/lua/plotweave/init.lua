-- The Neovim client of `plotweave lsp`: require('plotweave').setup{} starts the
-- server for the story files opened below a story root and attaches each
-- buffer to the one client of its root, and adds :PlotweavePlay, which plays
-- the story of the current file in a terminal (`plotweave play`). Works from
-- Neovim 0.7, which lacks vim.lsp.start (0.8), through vim.lsp.start_client
-- and buf_attach_client.
local M = {}

local kFiletypes = { 'plotweave', 'plotweaveaspects' }

-- The language ids the server knows the two kinds of file by.
local kLanguageIds = { plotweave = 'plotweave', plotweaveaspects = 'plotweave-aspects' }

M.defaults = {
  -- The program and its arguments: 'plotweave' on PATH, or a path.
  cmd = { 'plotweave', 'lsp' },
  -- The story root of a buffer: a function of the buffer number returning a
  -- directory, or nil for the first folder from the file's up to Neovim's
  -- working directory that holds an aspect file or has one beside it named
  -- as itself; failing that, the working directory when the file lies below
  -- it (and it is neither the home directory nor /), and the file's own
  -- directory otherwise.
  root_dir = nil,
  -- The server's settings, sent at the start and answered to
  -- workspace/configuration: aspects, the aspect file, absolute or relative to
  -- the story root ('' for the root's *.aspects file); check, 'onType' or
  -- 'onSave'; debounce, the milliseconds to wait after an edit; searchStates,
  -- the budget of states of the exact search; goals and endings, lists of
  -- goals and intended endings written as `plotweave explore --goal` and
  -- `--ending` take them.
  settings = {
    plotweave = { aspects = '', check = 'onType', debounce = 25, searchStates = 200000, goals = {}, endings = {} },
  },
  -- Passed on to the client unchanged.
  on_attach = nil,
  on_init = nil,
  capabilities = nil,
}

local config = nil
-- Client ids by story root, for Neovim 0.7.
local clients = {}

-- The working directory stands for the story root as a workspace folder
-- would, unless it is the home directory or the file system's root, which are
-- never taken for a story: the server would read every story file below them.
local function default_root(bufnr)
  local file = vim.api.nvim_buf_get_name(bufnr)
  local dir = vim.fn.fnamemodify(file, ':p:h')
  local cwd = vim.fn.getcwd()
  local home = vim.fn.fnamemodify(vim.fn.expand('~'), ':p'):gsub('/$', '')
  if cwd == '/' or cwd == home then
    return dir
  end
  if dir == cwd or vim.startswith(dir, cwd .. '/') then
    return cwd
  end
  return dir
end

-- The story root of a buffer, as the command line names it: from the file's
-- folder up to the working directory (or the folder alone, for a file
-- outside it), the first folder that holds an aspect file, or that has one
-- beside it named as itself ("harbour" beside "harbour.aspects"); else the
-- default above. Event names are then the command line's, without the
-- folders above the story.
local function story_root(bufnr)
  local file = vim.api.nvim_buf_get_name(bufnr)
  local dir = vim.fn.fnamemodify(file, ':p:h')
  local top = default_root(bufnr)
  if not (dir == top or vim.startswith(dir, top .. '/')) then
    top = dir
  end
  while true do
    if vim.fn.glob(dir .. '/*.aspects', true, true)[1] ~= nil then
      return dir
    end
    if dir ~= '/' and vim.fn.filereadable(dir .. '.aspects') == 1 then
      return dir
    end
    if dir == top or dir == '/' then
      break
    end
    dir = vim.fn.fnamemodify(dir, ':h')
  end
  return default_root(bufnr)
end

local function client_config(root)
  return {
    name = 'plotweave',
    cmd = config.cmd,
    root_dir = root,
    workspace_folders = { { uri = vim.uri_from_fname(root), name = root } },
    settings = config.settings,
    init_options = config.settings.plotweave,
    capabilities = config.capabilities,
    on_attach = config.on_attach,
    -- Neovim 0.7 sends the settings only when asked; the server hears them at
    -- the start too, as from other editors.
    on_init = function(client, result)
      client.notify('workspace/didChangeConfiguration', { settings = config.settings })
      if config.on_init ~= nil then
        config.on_init(client, result)
      end
    end,
    get_language_id = function(_, filetype)
      return kLanguageIds[filetype] or filetype
    end,
    on_exit = function()
      clients[root] = nil
    end,
  }
end

-- Attaches the buffer to the client of its story root, starting it if needed.
-- Returns the client id, or nil when the server could not be started.
function M.attach(bufnr)
  bufnr = (bufnr == nil or bufnr == 0) and vim.api.nvim_get_current_buf() or bufnr
  if vim.api.nvim_buf_get_name(bufnr) == '' then
    return nil
  end
  local root = (config.root_dir or story_root)(bufnr)
  -- Completion with <C-x><C-o> asks the server, unless the user chose otherwise.
  if vim.bo[bufnr].omnifunc == '' then
    vim.bo[bufnr].omnifunc = 'v:lua.vim.lsp.omnifunc'
  end
  if vim.lsp.start ~= nil then
    return vim.lsp.start(client_config(root), { bufnr = bufnr })
  end
  local id = clients[root]
  if id == nil or vim.lsp.get_client_by_id(id) == nil then
    id = vim.lsp.start_client(client_config(root))
    if id == nil then
      return nil
    end
    clients[root] = id
  end
  vim.lsp.buf_attach_client(bufnr, id)
  return id
end

-- The aspect file of a story root, as the server finds it: the setting
-- (absolute, or relative to the root), else the root's first *.aspects file
-- by name, else the one beside the root named as itself; nil for none.
local function aspect_file(root)
  local setting = vim.trim(config.settings.plotweave.aspects or '')
  if setting ~= '' then
    return vim.startswith(setting, '/') and setting or root .. '/' .. setting
  end
  local found = vim.fn.glob(root .. '/*.aspects', true, true)
  table.sort(found)
  if found[1] ~= nil then
    return found[1]
  end
  if vim.fn.filereadable(root .. '.aspects') == 1 then
    return root .. '.aspects'
  end
  return nil
end

-- Plays the story of the buffer in a terminal window below: `plotweave play`
-- (the program of cmd) on its story root and aspect file. Returns the
-- command it runs.
function M.play(bufnr)
  bufnr = (bufnr == nil or bufnr == 0) and vim.api.nvim_get_current_buf() or bufnr
  local root = (config.root_dir or story_root)(bufnr)
  local cmd = { config.cmd[1], 'play', root }
  local aspects = aspect_file(root)
  if aspects ~= nil then
    table.insert(cmd, aspects)
  end
  vim.cmd('botright new')
  vim.fn.termopen(cmd, { cwd = root })
  vim.cmd('startinsert')
  return cmd
end

-- Takes the user's options over the defaults and attaches every buffer of a
-- story file, those already open included.
function M.setup(opts)
  opts = opts or {}
  config = vim.tbl_deep_extend('force', vim.deepcopy(M.defaults), opts)
  -- A command is taken whole, not merged element by element with the default.
  config.cmd = opts.cmd or M.defaults.cmd
  vim.api.nvim_create_user_command('PlotweavePlay', function()
    M.play(0)
  end, { desc = 'Play the story of the current file in a terminal' })
  local group = vim.api.nvim_create_augroup('plotweave_lsp', { clear = true })
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = kFiletypes,
    callback = function(args)
      M.attach(args.buf)
    end,
  })
  for _, bufnr in ipairs(vim.api.nvim_list_bufs()) do
    if vim.api.nvim_buf_is_loaded(bufnr) and vim.tbl_contains(kFiletypes, vim.bo[bufnr].filetype) then
      M.attach(bufnr)
    end
  end
end

return M
